/*
 * Nested scopes form a per-thread stack through their saved pointers.
 */
#include "transfer/TransferControl.h"

namespace {

thread_local CTransferControl* t_current = nullptr;

}  // namespace

CTransferControl* CTransferControl::Current() { return t_current; }

CTransferControl::Scope::Scope(CTransferControl* control) : previous(t_current) { t_current = control; }

// Must run on the constructing thread, innermost scope first.
CTransferControl::Scope::~Scope() { t_current = previous; }

/*
 * Keeps parameter objects under integer codes and lends them out by pointer. The base class
 * refuses every set and answers every get with an empty string or zero, so a type overrides only
 * what it supports. The registry owns the objects its constructor enters, and a pointer from Find
 * must not outlive it.
 */
#include "records/ParameterRegistry.h"

void CParameter::Reset()
{
    valid = false;
}

bool CParameter::SetString(int, const wxString&)
{
    return false;
}

bool CParameter::SetInt(int, int)
{
    return false;
}

wxString CParameter::GetString(int) const
{
    return wxString();
}

int CParameter::GetInt(int) const
{
    return 0;
}

CParameter::~CParameter() = default;

bool CIntParameter::SetInt(int index, int newValue)
{
    // A refused index leaves the stored value as it was.
    if (index != 1)
        return false;
    value = newValue;
    return true;
}

wxString CIntParameter::GetString(int) const
{
    return wxString();
}

int CIntParameter::GetInt(int index) const
{
    return index == 1 ? value : 0;
}

CParameterRegistry::CParameterRegistry()
{
    parameters[1] = std::make_unique<CIntParameter>();
    parameters[2] = std::make_unique<CEmptyParameter<2>>();
    parameters[3] = std::make_unique<CEmptyParameter<3>>();
    parameters[6] = std::make_unique<CEmptyParameter<6>>();
    parameters[5] = std::make_unique<CEmptyParameter<5>>();
    parameters[7] = std::make_unique<CEmptyParameter<7>>();
    parameters[8] = std::make_unique<CEmptyParameter<8>>();
}

CParameterRegistry::~CParameterRegistry()
{
    parameters.clear();
}

CParameter* CParameterRegistry::Find(int code) const
{
    // Indexing the map instead would enter a null object for an unknown code such as 4.
    const auto it = parameters.find(code);
    return it == parameters.end() ? nullptr : it->second.get();
}

#include "package/Package.h"

#include <cstdio>

CPackage::CPackage() = default;
CPackage::~CPackage() = default;

bool CPackage::Load(CLocalizedFiles* /*files*/) { return true; }

std::string CPackage::GetIdText() const {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%i", packageId);
    return buffer;
}

const PackageImage& CPackage::GetImage(int number) const {
    static PackageImage empty;
    auto it = pictures.find(number);
    if (it != pictures.end()) return it->second;
    empty.flag = 0;
    return empty;
}

#pragma once
// The engine's small registry of numbered, typed parameters. Each code has one parameter object
// whose type code equals the code. Only parameter 1 carries a value: the InstallMode chosen on
// the intro page; the others exist with their type codes and hold nothing.
#include <map>
#include <memory>
#include <vector>
#include <wx/string.h>

// The value of parameter 1.
enum InstallMode {
    INSTALL_MODE_FRESH = 0,
    INSTALL_MODE_CONTINUE = 1,
    INSTALL_MODE_UNINSTALL = 2,
    INSTALL_MODE_CONFIGURE = 3,
};

class CParameter {
public:
    CParameter() = default;
    CParameter(const CParameter&) = delete;
    CParameter& operator=(const CParameter&) = delete;

    virtual void Reset();
    virtual int GetType() const = 0;
    // A text setter no parameter of this system accepts.
    virtual bool SetString(int index, const wxString& value);
    virtual bool SetInt(int index, int value);
    virtual wxString GetString(int index) const;
    virtual int GetInt(int index) const;
    virtual ~CParameter();

    bool IsValid() const { return valid; }

protected:
    bool valid = true;
    std::vector<unsigned char> data;  // no parameter of this system fills it
    int reserved = 0;
};

// Type 1: one integer at index 1.
class CIntParameter : public CParameter {
public:
    int GetType() const override { return 1; }
    bool SetInt(int index, int value) override;
    wxString GetString(int index) const override;
    int GetInt(int index) const override;

private:
    int value = 0;
};

// The parameters without a value, one class per type code.
template <int Code>
class CEmptyParameter : public CParameter {
public:
    int GetType() const override { return Code; }
};

class CParameterRegistry {
public:
    // Enters 1 (integer), 2, 3, 6, 5, 7 and 8.
    CParameterRegistry();
    CParameterRegistry(const CParameterRegistry&) = delete;
    CParameterRegistry& operator=(const CParameterRegistry&) = delete;
    virtual ~CParameterRegistry();

    // The parameter under the code, or null (4, below 1, above 8).
    CParameter* Find(int code) const;

private:
    std::map<int, std::unique_ptr<CParameter>> parameters;
};

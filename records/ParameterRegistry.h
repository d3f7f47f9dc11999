#pragma once
// The engine's small registry of numbered, typed parameters. Each code has one parameter object
// whose type code equals the code. Only parameter 1 carries a value: the InstallMode chosen on
// the intro page; the others exist with their type codes and hold nothing.
#include <map>
#include <memory>
#include <vector>
#include <wx/string.h>

// What this run does with the product, the value of parameter 1: the intro page stores it, and
// the page order and every page's decisions follow it. The wizard offers no uninstall, so
// Uninstall is never chosen; its value stays taken.
enum class InstallMode : int {
    Fresh = 0,      // a new install
    Continue = 1,   // carry on with a recorded install that did not finish
    Uninstall = 2,
    Configure = 3,  // configure a recorded install
};

// The registry code of the install mode, which is also the index its integer is kept under.
constexpr int kInstallModeParameter = 1;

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

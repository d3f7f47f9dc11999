#pragma once
// A multipart form for CTransferClient::PostForm (the error report builds one). The parts are
// copied when added, so the caller's bytes need not outlive the call.
#include <string>
#include <vector>

class CFormData {
public:
    struct Field {
        std::string name;
        std::string contents;
    };

    CFormData() = default;
    virtual ~CFormData() = default;

    void AddField(const char* name, const char* contents, int length);
    void AddField(const std::string& name, const std::string& contents);
    bool IsEmpty() const { return m_fields.empty(); }
    const std::vector<Field>& GetFields() const { return m_fields; }

private:
    std::vector<Field> m_fields;
};

/*
 * Adds named parts to a form in call order, keeping duplicate names as separate parts.
 */
#include "transfer/FormData.h"

void CFormData::AddField(const char* name, const char* contents, int length)
{
    Field field;
    field.name = name ? name : "";
    // Null contents or a length below one gives an empty part.
    if (contents && length > 0)
        field.contents.assign(contents, static_cast<size_t>(length));
    m_fields.push_back(std::move(field));
}

void CFormData::AddField(const std::string& name, const std::string& contents)
{
    m_fields.push_back(Field{name, contents});
}

/*
 * Builds a new record from the three trimmed contact fields.
 */
#include "dialogs/ContactDetails.h"

#include "records/TargetSettings.h"

ContactDetails TrimmedContactDetails(const ContactDetails& typed)
{
    return ContactDetails{Trim(typed.name), Trim(typed.email), Trim(typed.telephone)};
}

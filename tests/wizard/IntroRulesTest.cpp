// The intro page's decisions as tables: stage words, when Next is allowed, the row selected
// after a delete, the widths of the list's columns, and the point size the package name is
// drawn in on the side picture.
#include "wizard/IntroRules.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using wizard::RecordedSteps;

TEST(IntroRules, StageWords)
{
    struct Case {
        RecordedSteps steps;  // S0, S2, S3, S4
        std::string word;
        bool incomplete;
    };
    const std::vector<Case> cases = {
        {{true, true, true, true}, "configured", false},  {{true, true, true, false}, "installed", false},
        {{false, true, true, true}, "configured", false}, {{true, true, false, true}, "incomplete", true},
        {{true, true, false, false}, "incomplete", true}, {{true, false, true, true}, "uploaded", true},
        {{true, false, false, false}, "uploaded", true},  {{false, false, false, false}, "not uploaded", true},
        {{false, false, true, true}, "not uploaded", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(wizard::StageWord(c.steps), c.word);
        EXPECT_EQ(wizard::StageIncomplete(c.steps), c.incomplete);
    }
}

TEST(IntroRules, NextEnabled)
{
    const RecordedSteps nothing{};
    const RecordedSteps done{true, true, true, false};
    const RecordedSteps loaders{true, true, false, false};
    struct Case {
        InstallMode option;
        bool row;
        RecordedSteps steps;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {InstallMode::Fresh, false, nothing, true}, {InstallMode::Fresh, true, done, true},     {InstallMode::Continue, false, nothing, false},
        {InstallMode::Continue, true, done, false},    {InstallMode::Continue, true, loaders, true},  {InstallMode::Continue, true, nothing, true},
        {InstallMode::Configure, false, nothing, false}, {InstallMode::Configure, true, done, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wizard::IntroNextEnabled(c.option, c.row, c.steps), c.enabled) << static_cast<int>(c.option) << c.row;
}

TEST(IntroRules, RowAfterDelete)
{
    struct Case {
        long deleted, left, selected;
    };
    for (const Case& c : std::vector<Case>{{0, 2, 0}, {1, 2, 1}, {2, 2, 1}, {0, 0, -1}, {3, 1, 0}})
        EXPECT_EQ(wizard::RowAfterDelete(c.deleted, c.left), c.selected) << c.deleted << "/" << c.left;
}

// Domain, user and stage as wide as they need (a short user name is never cut), the folder the
// rest; in a narrow list domain and user give way to the folder, never below their headings.
TEST(IntroRules, ListColumnsFitWhatTheyHold)
{
    using Widths = std::array<int, wizard::kListColumns>;
    struct Case {
        std::string what;
        int listWidth;
        Widths headings, texts, expected;
    };
    const std::vector<Case> cases = {
        {"room for all", 475, {60, 70, 40, 110}, {100, 900, 85, 105}, {100, 180, 85, 110}},
        {"a local row has no user", 475, {60, 70, 40, 110}, {90, 300, 10, 105}, {90, 235, 40, 110}},
        {"long host and user give way in proportion", 400, {60, 70, 40, 110}, {200, 900, 100, 105},
         {137, 80, 73, 110}},
        {"never below the headings", 250, {60, 70, 40, 110}, {200, 900, 100, 105}, {60, 80, 40, 110}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wizard::FitListColumns(c.listWidth, c.headings, c.texts), c.expected);
    }
}

TEST(IntroRules, NameFittedOnTheSidePicture)
{
    // widthAt: a name of n characters, each as wide as half the point size.
    auto fit = [](int chars) { return wizard::FitNamePointSize([chars](int pt) { return chars * pt / 2; }); };
    EXPECT_EQ(fit(10), 20);  // 100 pixels at 20 points
    EXPECT_EQ(fit(16), 18);  // 160 at 20, 144 at 18
    EXPECT_EQ(fit(40), 6);   // never below 6, whatever the width
    EXPECT_EQ(wizard::CentredOnSidePicture(100), 32);
    EXPECT_EQ(wizard::CentredOnSidePicture(163), 0);
    EXPECT_EQ(wizard::CentredOnSidePicture(200), -18);
}

}  // namespace

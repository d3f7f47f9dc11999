#include <gtest/gtest.h>

#include "records/ParameterRegistry.h"

TEST(ParameterRegistry, EveryCodeHasItsOwnType)
{
    CParameterRegistry registry;
    for (int code : {1, 2, 3, 5, 6, 7, 8}) {
        CParameter* p = registry.Find(code);
        ASSERT_NE(p, nullptr) << code;
        EXPECT_EQ(p->GetType(), code);
        EXPECT_TRUE(p->IsValid());
    }
    for (int code : {-1, 0, 4, 9, 100})
        EXPECT_EQ(registry.Find(code), nullptr) << code;
}

TEST(ParameterRegistry, InstallModeStartsFreshAndKeepsWhatIsStored)
{
    CParameterRegistry registry;
    CParameter* mode = registry.Find(1);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->GetInt(1), static_cast<int>(InstallMode::Fresh));
    EXPECT_TRUE(mode->SetInt(1, static_cast<int>(InstallMode::Configure)));
    EXPECT_EQ(mode->GetInt(1), static_cast<int>(InstallMode::Configure));

    // Any other index is refused and leaves the value alone.
    EXPECT_FALSE(mode->SetInt(0, static_cast<int>(InstallMode::Continue)));
    EXPECT_FALSE(mode->SetInt(2, static_cast<int>(InstallMode::Continue)));
    EXPECT_EQ(mode->GetInt(1), static_cast<int>(InstallMode::Configure));
    EXPECT_EQ(mode->GetInt(0), 0);
    EXPECT_EQ(mode->GetInt(2), 0);
    EXPECT_TRUE(mode->GetString(1).empty());
    EXPECT_FALSE(mode->SetString(1, "x"));
}

TEST(ParameterRegistry, ParametersWithoutValueRefuseEverything)
{
    CParameterRegistry registry;
    for (int code : {2, 3, 5, 6, 7, 8}) {
        CParameter* p = registry.Find(code);
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->SetInt(1, 5));
        EXPECT_EQ(p->GetInt(1), 0);
        EXPECT_FALSE(p->SetString(1, "x"));
        EXPECT_TRUE(p->GetString(1).empty());
    }
}

TEST(ParameterRegistry, ResetClearsValidOnly)
{
    CParameterRegistry registry;
    CParameter* mode = registry.Find(1);
    ASSERT_TRUE(mode->SetInt(1, 3));
    mode->Reset();
    EXPECT_FALSE(mode->IsValid());
    EXPECT_EQ(mode->GetInt(1), 3);
}

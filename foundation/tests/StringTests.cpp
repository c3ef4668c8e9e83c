#include "foundation/String.h"
#include <gtest/gtest.h>
TEST(Smoke, X) { Orvex::String s(L"a"); s << 5; EXPECT_EQ(s, L"a5"); }

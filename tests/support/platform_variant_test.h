// SPDX-License-Identifier: MIT
// A fixture over the recording fake that runs once for each row of the
// platform table (support/platform_variants.h):
//
//   class MyTest : public testsupport::PlatformVariantTest {};
//   TEST_P(MyTest, Something) { ... platform() ... }
//   INSTANTIATE_TEST_SUITE_P(Platforms, MyTest,
//                            ::testing::ValuesIn(testsupport::platformVariants()),
//                            testsupport::PlatformVariantName());
//
// Each test starts as a FakePlatformTest does, with the fake set up as its
// row says. Link velkfakeplatform.
#ifndef VELK_PLATFORM_VARIANT_TEST_H
#define VELK_PLATFORM_VARIANT_TEST_H

#include <gtest/gtest.h>

#include "support/fake_platform_test.h"
#include "support/platform_variants.h"

namespace testsupport {

class PlatformVariantTest : public FakePlatformTest,
                            public ::testing::WithParamInterface<PlatformVariant> {
protected:
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        fakeplatform::usePlatform(GetParam());
    }

    const PlatformVariant& platform() const { return GetParam(); }
};

// The name of a row's test: its testName.
struct PlatformVariantName {
    std::string operator()(const ::testing::TestParamInfo<PlatformVariant>& info) const
    {
        return info.param.testName;
    }
};

}  // namespace testsupport

#endif  // VELK_PLATFORM_VARIANT_TEST_H

// Tests run once for each kernel of the sweep. A kernel this build or this
// processor lacks is skipped.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sweep.h"

class EachKernel : public testing::TestWithParam<rsexp::Kernel> {
protected:
    void SetUp() override
    {
        if (!rsexp::supported(GetParam()))
            GTEST_SKIP() << "this processor lacks " << rsexp::kernel_name(GetParam());
    }
};

inline std::string kernel_label(const testing::TestParamInfo<rsexp::Kernel>& each)
{
    return rsexp::kernel_name(each.param);
}

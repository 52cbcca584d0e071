#pragma once
// The mpeg4-hvxc set the HVXC cases run on. test_lc_hvxc runs them on the
// tree's generated test set; test_lc_hvxc_standard (built with
// LC_HVXC_STANDARD_SET) runs them again on the installed standard set and
// skips each with the reason when there is none.
//   class MySuite : public HvxcSetTest {};
//   TEST_P(MySuite, Case) { ... set_ ... }
//   HVXC_SET_CASES(MySuite);

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "tests/support/codec_test_tables.h"

enum class HvxcCaseSet { kTest, kStandard };
// Test names end in /TestSet or /StandardSet (CTest shows the value).
inline void PrintTo(HvxcCaseSet set, std::ostream* os) { *os << (set == HvxcCaseSet::kTest ? "TestSet" : "StandardSet"); }

class HvxcSetTest : public ::testing::TestWithParam<HvxcCaseSet> {
protected:
    void SetUp() override {
        if (GetParam() == HvxcCaseSet::kTest) {
            set_ = TestCodecTables("mpeg4-hvxc");
            ASSERT_NE(set_, nullptr) << TestCodecTablesError("mpeg4-hvxc");
            return;
        }
        // The runtime loader refuses test sets; the kind is checked again.
        set_ = CodecTables_Find("mpeg4-hvxc");
        if (!set_ || set_->kind() != CodecSetKind::kStandard) {
            set_ = nullptr;
            GTEST_SKIP() << "no standard mpeg4-hvxc set installed (the tree's set is a generated test set)";
        }
    }
    const CodecTableSet* set_ = nullptr;
};

#ifdef LC_HVXC_STANDARD_SET
#define HVXC_SET_CASES(Suite) \
    INSTANTIATE_TEST_SUITE_P(, Suite, ::testing::Values(HvxcCaseSet::kStandard))
#else
#define HVXC_SET_CASES(Suite) \
    INSTANTIATE_TEST_SUITE_P(, Suite, ::testing::Values(HvxcCaseSet::kTest))
#endif

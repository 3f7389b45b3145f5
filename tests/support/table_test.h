// A table of cases for one behaviour: each row an input and what it must give, checked in turn,
// with the row's input printed beside any failure so that the failing row can be found.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

template <typename Input, typename Expected>
struct table_row {
    Input input;
    Expected expected;
};

// Checks every row: what give makes of the row's input must equal its expected value. All
// rows run, failing or not.
template <typename Input, typename Expected, typename Give>
void check_table(const std::vector<table_row<Input, Expected>>& rows, Give give) {
    for (const table_row<Input, Expected>& row : rows) {
        SCOPED_TRACE(testing::Message() << "input: " << testing::PrintToString(row.input));
        EXPECT_EQ(give(row.input), row.expected);
    }
}

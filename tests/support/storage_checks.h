#pragma once
// Helpers of the storage tests: Status checks that print the reason, a
// small table definition, record images from values, and walks over a table.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/storage/record_image.h"
#include "host/storage/storage.h"

namespace qor::test {

// EXPECT_TRUE(isOk(status)): the code and reason when it is not.
::testing::AssertionResult isOk(const host::Status& status);
// EXPECT_TRUE(hasCode(status, code)).
::testing::AssertionResult hasCode(const host::Status& status, int32_t code);

host::ColumnSpec numericColumn(const std::string& name);
host::ColumnSpec textColumn(const std::string& name, int32_t length);

// LIB1.TOWN unless named: AGE (numeric), NAME $12, HEIGHT (numeric), NOTE $4.
host::TableSpec townSpec(const std::string& library = "LIB1", const std::string& member = "TOWN");

// A record image of the table's columns holding `values` in column order.
std::vector<uint8_t> imageOf(const host::TableSpec& spec, const std::vector<host::Value>& values);
// Town record n: AGE 20+n, NAME "P<n>", HEIGHT 1.5+n/10, NOTE "N<n>".
std::vector<uint8_t> townImage(const host::TableSpec& spec, int32_t n);

// Appends, failing the test when the storage refuses; the record's number.
int32_t appendOk(host::TableStorage& table, const std::vector<uint8_t>& image);

// The live records' numbers, first to last with next() and last to first
// with previous(), each through a cursor of its own.
std::vector<int32_t> forwardNumbers(host::TableStorage& table);
std::vector<int32_t> backwardNumbers(host::TableStorage& table);
// Record `number`'s image through read(); empty when the storage refuses.
std::vector<uint8_t> readImage(host::TableStorage& table, int32_t number, bool* live = nullptr);

// Every attribute of two specs is the same (the library's name without case,
// dates bit for bit).
void expectSameSpec(const host::TableSpec& got, const host::TableSpec& want);

// A double's bits in hexadecimal, for failure messages.
std::string bitsOf(double value);

}  // namespace qor::test

#pragma once
// JSON: one array of objects, one object per record keyed by column name,
// written as the rows come (never built in memory), one object a line; or
// JSON Lines: one object per line and nothing around them. Numbers are JSON
// numbers (negative zero as -0.0, which JSON readers keep apart from 0),
// texts strings, missing values null or their codes as strings.
#include <cstdio>
#include <string>
#include <vector>

#include "qords/output/record_writer.h"

namespace qor::qords {

class JsonWriter : public RecordWriter {
 public:
  // `lines`: JSON Lines rather than one array.
  JsonWriter(std::FILE* out, bool lines) : out_(out), lines_(lines) {}
  void begin(const std::vector<OutputColumn>& columns) override;
  void row(const std::vector<Cell>& cells) override;
  void end() override;

 private:
  std::FILE* out_;
  bool lines_;
  // Each column's key as JSON text with its colon: "Name":
  std::vector<std::string> keys_;
  std::string line_;
  bool firstRow_ = true;
};

}  // namespace qor::qords

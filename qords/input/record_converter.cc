/*
 * Turns input records into the row-by-row arrays of a block of values, and runs a whole input
 * through that conversion as a check. For each block, bind comes first, since it maps input fields
 * to columns, then beginBlock sizes and clears the arrays, and convert fills one row per record.
 * The texts and the numbers lie in separate arrays, so each column has a slot in one of them. A
 * value that does not fit leaves as a ValueFault, which checkRecords turns into an input error
 * naming the source.
 */
#include "qords/input/record_converter.h"

#include <cmath>
#include <limits>

#include "qords/values/latin1.h"
#include "qords/values/value_text.h"

namespace qor::qords {

RecordConverter::RecordConverter(std::string table, std::vector<ColumnDefinition> columns,
                                 ValueMode mode, bool update)
    : table_(std::move(table)), columns_(std::move(columns)), mode_(mode), update_(update) {
  // Texts and numbers are counted apart: in stored mode the columns Name (character), Age
  // (numeric) and Sex (character) get the slots 0, 0 and 1. In formatted mode every column is a
  // text, so the slots are 0, 1 and 2.
  for (const ColumnDefinition& column : columns_) {
    if (mode_ == ValueMode::kFormatted || column.character) {
      slots_.push_back(values_.textColumns++);
    } else {
      slots_.push_back(values_.numericColumns++);
    }
  }
}

void RecordConverter::bind(const std::vector<InputField>& fields) {
  // One binding is kept per field, in field order, so the number of bindings is also the index of
  // the first field not yet bound. Calling this again with the same fields does nothing.
  for (size_t f = bindings_.size(); f < fields.size(); ++f) {
    const InputField& field = fields[f];
    std::string folded = foldedName(field.name);
    // The record field is special in an update only; otherwise the name must match a column like
    // any other.
    if (update_ && folded == kRecordField) {
      bindings_.push_back(kRecordNumber);
      recordField_ = static_cast<int32_t>(f);
      continue;
    }
    int32_t found = -1;
    for (size_t c = 0; c < columns_.size() && found < 0; ++c) {
      if (foldedName(columns_[c].name) == folded) found = static_cast<int32_t>(c);
    }
    if (found < 0) {
      throw ValueFault(field.line, table_ + " has no column " + utf8FromLatin1(field.name));
    }
    bindings_.push_back(found);
  }
}

void RecordConverter::beginBlock(int32_t rows) {
  values_.rows = rows;
  auto texts = static_cast<size_t>(rows) * values_.textColumns;
  auto numbers = static_cast<size_t>(rows) * values_.numericColumns;
  values_.texts.assign(texts, std::string());
  values_.numbers.assign(numbers, 0.0);
  values_.codes.assign(numbers, kNotMissing);
  // The change flags start at 0 for each block, so a row reused from an earlier block does not
  // carry its flags over.
  if (update_) {
    values_.textChanged.assign(texts, 0);
    values_.numberChanged.assign(numbers, 0);
  } else {
    // Every column of a new record gets a value: missing unless given.
    for (size_t c = 0; c < columns_.size(); ++c) {
      if (mode_ == ValueMode::kStored && !columns_[c].character) {
        for (int32_t r = 0; r < rows; ++r) {
          values_.codes[static_cast<size_t>(r) * values_.numericColumns + slots_[c]] = kMissingDot;
        }
      }
    }
  }
}

int32_t RecordConverter::convert(const InputRecord& record, int32_t row) {
  int32_t number = 0;
  if (update_ && recordField_ >= 0) {
    const InputValue& named = record.value(static_cast<size_t>(recordField_));
    if (named.kind == InputValue::Kind::kAbsent || named.kind == InputValue::Kind::kNull) {
      throw ValueFault(record.line, std::string("the record has no ") + kRecordField +
                                        " (the number of the record to rewrite)");
    }
    std::optional<double> value = named.kind == InputValue::Kind::kNumber
                                      ? std::optional<double>(named.number)
                                      : numberFromText(named.text);
    // This runs before the cast, which is undefined for a double outside the range of int32_t. An
    // infinity fails the range test, and a NaN passes both comparisons but fails the last test, as
    // it never equals itself. So 3 passes, while 0 and 2.5 are refused.
    if (!value || *value < 1 || *value > std::numeric_limits<int32_t>::max() ||
        std::floor(*value) != *value) {
      throw ValueFault(named.line, std::string(kRecordField) + ": " + quotedValue(named.text) +
                                       " is not a record number");
    }
    number = static_cast<int32_t>(*value);
  }
  for (size_t f = 0; f < bindings_.size(); ++f) {
    int32_t c = bindings_[f];
    if (c == kRecordNumber) continue;
    const InputValue& value = record.value(f);
    // An absent value leaves its change flag at 0, so the column is not marked for change. A null
    // goes on and is marked, as a missing value or a blank text.
    if (update_ && value.kind == InputValue::Kind::kAbsent) continue;
    const ColumnDefinition& column = columns_[c];
    convertValue(column, mode_, value, scratch_);
    size_t slot = static_cast<size_t>(slots_[c]);
    if (mode_ == ValueMode::kFormatted || column.character) {
      // Arrays are laid out row after row: with 3 text columns, slot 1 of row 2 is at 2 * 3 + 1 =
      // 7.
      size_t at = static_cast<size_t>(row) * values_.textColumns + slot;
      values_.texts[at] = std::move(scratch_.text);
      if (update_) values_.textChanged[at] = 1;
    } else {
      size_t at = static_cast<size_t>(row) * values_.numericColumns + slot;
      values_.numbers[at] = scratch_.number;
      values_.codes[at] = scratch_.code;
      if (update_) values_.numberChanged[at] = 1;
    }
  }
  return number;
}

int64_t checkRecords(RecordReader& reader, RecordConverter& converter, size_t blockSize,
                     const std::function<void(int32_t number, int64_t line)>& named,
                     const std::function<void(int64_t records)>& checked) {
  int64_t count = 0;
  try {
    reader.read(blockSize, [&](std::span<const InputRecord> block) {
      // Binding is repeated for each block because the reader's fields may have grown since the
      // last one, and convert visits bound fields only.
      converter.bind(reader.fields());
      converter.beginBlock(static_cast<int32_t>(block.size()));
      for (size_t r = 0; r < block.size(); ++r) {
        int32_t number = converter.convert(block[r], static_cast<int32_t>(r));
        if (named) named(number, block[r].line);
      }
      count += static_cast<int64_t>(block.size());
      if (checked) checked(static_cast<int64_t>(block.size()));
    });
    // A header without records still names its columns.
    converter.bind(reader.fields());
  } catch (const ValueFault& fault) {
    throw inputErrorOf(reader.source(), fault);
  }
  return count;
}

CommandError inputErrorOf(const InputSource& source, const ValueFault& fault) {
  return inputError(source.name(), fault.line(), fault.what());
}

}  // namespace qor::qords

/*
 * Looks at single records of a table without a handle, through one cursor opened with the Table.
 * Liveness and values come from a freshly read record image, while a bookmark is built from the
 * number and the table's stamp alone, with no read.
 */
#include "host/engine/engine_table.h"

#include <stdexcept>

#include "host/engine/bookmarks.h"

namespace qor::host {

// The layout and the cursor both use storage_, so it must stay declared before them: the parameter
// is already moved from.
Table::Table(std::shared_ptr<TableStorage> storage)
    : storage_(std::move(storage)),
      layout_(storage_->spec().columns),
      inspector_(storage_->openCursor()) {}

std::vector<uint8_t> Table::read(int32_t number, bool* live) const {
  std::vector<uint8_t> image(static_cast<size_t>(layout_.recordLength()));
  inspector_->reset();
  Status status = inspector_->read(number, live, image.data());
  if (status.code() == kRawNoRecord) {
    throw std::out_of_range("no record " + std::to_string(number));
  }
  if (!status.ok()) throw std::runtime_error(status.reason());
  return image;
}

bool Table::isLive(int32_t number) const {
  // Tested first because read throws for a missing record; number 0 simply answers false.
  if (number < 1 || number > physicalCount()) return false;
  bool live = false;
  read(number, &live);
  return live;
}

Value Table::value(int32_t number, int32_t column) const {
  if (number < 1 || number > physicalCount() || column < 1 || column > columnCount()) {
    throw std::out_of_range("no value at record " + std::to_string(number) + ", column " +
                            std::to_string(column));
  }
  bool live = false;
  std::vector<uint8_t> image = read(number, &live);
  return layout_.value(image.data(), column);
}

std::vector<uint8_t> Table::bookmark(int32_t number) const {
  std::vector<uint8_t> bytes(static_cast<size_t>(spec().bookmarkLength));
  writeBookmark(storage_->stamp(), spec().bookmarkLength, static_cast<uint32_t>(number),
                bytes.data());
  return bytes;
}

}  // namespace qor::host

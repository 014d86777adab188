/*
 * Loads formats for the columns of an open table, converts input text with them and releases them,
 * through three host slots; it also formats numbers and text directly for C++ callers. Loading
 * enters each format in LoadedFormats::current(), and the other two slots accept only formats
 * found there. Memory for a format comes from the pool of the owner passed to the call, and goes
 * back to the pool of the owner passed at release.
 */
#include "host/format_service/format_service.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "1_host/memory_pool.h"
#include "host/formats/formats.h"
#include "host/formats/loaded_format.h"
#include "host/kernel/kernel.h"
#include "host/engine/table_engine.h"

namespace qor::host {

namespace {

constexpr int32_t kLoadedFormatSize = static_cast<int32_t>(sizeof(LoadedFormat));

// What one listed column will get.
struct PlannedFormat {
  // Points into the handle's description, which stays unchanged until the whole plan has its
  // memory.
  ColumnDescription* description;
  LoadedFormat format;
};

// A name that fills all 8 bytes has no NUL; find then gives npos and substr keeps the whole field.
// A shorter one ends at its first NUL.
std::string_view nameField(const char (&field)[8]) {
  std::string_view name(field, sizeof field);
  return name.substr(0, name.find('\0'));
}

// A missing pool or allocate function gives null, which load answers as kRawNoStorage.
void* allocateFormat(MemoryPool* pool) {
  if (pool == nullptr || pool->allocate == nullptr) return nullptr;
  return poolAllocate(pool, kLoadedFormatSize, kPoolPlain);
}

}  // namespace

struct FormatServiceSlots {
  // Works in three passes: plan every column, allocate every block, then fill in the descriptions.
  // Whatever can be refused is refused in the first two, so an unknown format in the third of
  // three columns leaves the first two as they were.
  static int32_t load(uint32_t vector, uint32_t slot, MemoryOwner* owner,
                      EngineTableHandle* table, int32_t use, const int16_t* columns,
                      int32_t count) {
    if (auto code = Kernel::current().enter(vector, slot)) return *code;
    if ((use != kDisplayFormats && use != kInputFormats) || count < 0) return kRawBadArgument;
    // An empty list succeeds before owner and columns are looked at, so both may be null here.
    if (count == 0) return 0;
    if (owner == nullptr || columns == nullptr) return kRawBadArgument;
    std::vector<PlannedFormat> plan;
    for (int32_t i = 0; i < count; ++i) {
      ColumnDescription* description =
          TableEngine::current().columnDescription(table, columns[i]);
      if (description == nullptr) return kRawBadArgument;
      std::optional<PlannedFormat> planned = planFormat(*description, use);
      if (!planned) return kRawUnknownFormat;
      plan.push_back(*planned);
    }
    std::vector<void*> blocks;
    for (size_t i = 0; i < plan.size(); ++i) {
      void* block = allocateFormat(owner->pool);
      if (block == nullptr) {
        // Gives back what this call already got: when the third block fails, two are released.
        for (void* made : blocks) poolRelease(owner->pool, made, kLoadedFormatSize, kReleasePlain);
        return kRawNoStorage;
      }
      blocks.push_back(block);
    }
    for (size_t i = 0; i < plan.size(); ++i) {
      // The planned format is copied into pool memory, because it must live on after this call
      // until the release slot is given it.
      LoadedFormat* format = new (blocks[i]) LoadedFormat(plan[i].format);
      LoadedFormats::current().add(format);
      ColumnDescription& description = *plan[i].description;
      if (use == kDisplayFormats) {
        description.displayFormat = format;
        // Writes back the width really used, so a column without a formatted length now has the
        // format's default one.
        description.formattedLength = static_cast<int16_t>(format->width);
      } else {
        description.inputFormat = format;
      }
    }
    return 0;
  }

  // Only reads the description. The kind depends on the column's type as well as the name; no
  // match gives nullopt, which load answers as kRawUnknownFormat.
  static std::optional<PlannedFormat> planFormat(ColumnDescription& description, int32_t use) {
    bool display = use == kDisplayFormats;
    std::optional<FormatKind> kind = formatKindFor(
        nameField(display ? description.formatName : description.informatName), description.type);
    if (!kind) return std::nullopt;
    LoadedFormat format{};
    format.eye = kLoadedFormatEye;
    format.use = use;
    format.kind = *kind;
    format.columnType = description.type;
    format.columnLength = description.length;
    if (display) {
      // A formatted length of 12 gives width 12; 0 or less takes the default for the kind and
      // column length.
      format.width = description.formattedLength > 0
                         ? description.formattedLength
                         : defaultFormatWidth(*kind, description.length);
      format.decimals = description.formatDecimals;
    } else {
      // Taken as it is, even 0: convertInput reads that as no limit of the format's own.
      format.width = description.informatWidth;
      format.decimals = description.informatDecimals;
    }
    return PlannedFormat{&description, format};
  }

  static int32_t release(uint32_t vector, uint32_t slot, MemoryOwner* owner,
                         LoadedFormat* format) {
    if (auto code = Kernel::current().enter(vector, slot)) return *code;
    // remove is both the check and the unregistering, so format is dereferenced only once it is
    // known to be loaded. The owner is tested first: a null one leaves the format registered.
    if (owner == nullptr || !LoadedFormats::current().remove(format)) return kRawBadArgument;
    // The mark is cleared before the block goes back to the pool, as it must not be touched
    // afterwards.
    format->eye = 0;
    poolRelease(owner->pool, format, kLoadedFormatSize, kReleasePlain);
    return 0;
  }

  static int32_t convertInput(uint32_t vector, uint32_t slot, InformatRequest* request,
                              LoadedFormat* format) {
    if (auto code = Kernel::current().enter(vector, slot)) return *code;
    if (request == nullptr) return kRawBadArgument;
    if (!LoadedFormats::current().holds(format, kInputFormats)) {
      return kRawFormatNotLoaded;
    }
    // Null text is allowed when its length is 0 and is then read as empty text.
    if (request->textLength < 0 || (request->text == nullptr && request->textLength > 0) ||
        request->output == nullptr || request->outputLength < 0) {
      return kRawBadArgument;
    }
    // The request's width wins over the format's. Ten characters with request width 0 and format
    // width 8 are cut to the first 8; when neither is positive, the whole text is read.
    int32_t width = request->width > 0 ? request->width : format->width;
    std::string_view text(request->text != nullptr ? request->text : "",
                          static_cast<size_t>(request->textLength));
    if (width > 0) text = text.substr(0, static_cast<size_t>(width));
    if (format->kind == FormatKind::kCharacter) {
      // The width limits only the text read; the size of the result follows outputLength.
      std::string padded = formatCharacter(request->outputLength, text);
      std::memcpy(request->output, padded.data(), padded.size());
      return 0;
    }
    // A numeric result is one double, so the output must be exactly that size. It is written only
    // after the conversion succeeds, and by memcpy, which needs no alignment of the buffer.
    if (request->outputLength != static_cast<int32_t>(sizeof(double))) return kRawBadArgument;
    std::optional<double> value = readNumeric(format->kind, text);
    if (!value) return kRawConversionFailed;
    std::memcpy(request->output, &*value, sizeof *value);
    return 0;
  }
};

FormatService::FormatService(Kernel& host, LoadedFormats& loaded) : host_(host), loaded_(loaded) {}

void FormatService::install() {
  // The cast drops the signature, so callers of a slot must pass exactly the parameters of its
  // function, vector and slot first.
  host_.setSlot(kFormatServiceVector, kFormatLoad,
                reinterpret_cast<HostEntry>(&FormatServiceSlots::load));
  host_.setSlot(kFormatServiceVector, kFormatRelease,
                reinterpret_cast<HostEntry>(&FormatServiceSlots::release));
  host_.setSlot(kFormatServiceVector, kFormatConvertInput,
                reinterpret_cast<HostEntry>(&FormatServiceSlots::convertInput));
}

bool FormatService::isLoaded(const LoadedFormat* format, int32_t use) const {
  return loaded_.holds(format, use);
}

std::string FormatService::formatNumber(const std::string& name, int32_t width,
                                        int32_t decimals, double value) {
  std::optional<FormatKind> kind = formatKindFor(name, kNumericColumn);
  // An unknown name gives a field of asterisks, "*****" for width 5. The max turns a negative
  // width into an empty string instead of a huge size.
  if (!kind) return std::string(static_cast<size_t>(std::max(width, 0)), '*');
  return formatNumeric(*kind, width, decimals, value);
}

std::string FormatService::formatText(int32_t width, const std::string& value) {
  return formatCharacter(width, value);
}


}  // namespace qor::host

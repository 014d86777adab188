#pragma once
// Watches the table engine's record, column-store, mode, column-definition
// and format-service slots: records what the module passes (copied when the call is entered),
// then lets the host's own entry answer. One spy at a time; destroying it
// puts the host's entries back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "1_host/engine_services.h"
#include "host/host.h"
#include "tests/support/result_words.h"

namespace qor::test {

class RequestSpy {
 public:
  explicit RequestSpy(host::Host& host);
  ~RequestSpy();
  RequestSpy(const RequestSpy&) = delete;
  RequestSpy& operator=(const RequestSpy&) = delete;

  // Engine 10, 12, 17 and record service 17, 18: the request as passed.
  struct CursorCall {
    uint32_t vector;
    uint32_t slot;
    CursorRequest request;
  };
  // Engine 38: the column, the bytes passed (nullopt for no value) and the length.
  struct Store {
    int32_t column;
    std::optional<std::string> bytes;
    int32_t length;
  };
  // Format service 9: the request as passed and the text it names.
  struct Conversion {
    InformatRequest request;
    std::string text;
    LoadedFormat* format;
  };
  // Format service 26.
  struct Load {
    MemoryOwner* owner;
    EngineTableHandle* table;
    int32_t kind;
    std::vector<int16_t> columns;
  };

  std::vector<CursorCall> cursors;
  std::vector<Store> stores;
  std::vector<Conversion> conversions;
  std::vector<Load> loads;
  std::vector<int32_t> modes;  // engine 45: the mode words asked for
  // Engine 93: the column and the description as it was handed over.
  struct Definition {
    int32_t column;
    ColumnDescription description;
  };
  std::vector<Definition> definitions;
  void clear();

 private:
  struct Entries;
  host::Host& host_;
};

}  // namespace qor::test

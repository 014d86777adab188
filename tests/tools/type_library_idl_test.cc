// The type library's IDL (tools/type_library_idl.cc), read back line by line:
// the library's id and version, both interfaces with the methods of their
// function tables in slot order, and the automation types of the parameters.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "4_binding/method_descriptions.h"
#include "5_interface/client_function_tables.h"
#include "tests/support/offered_methods.h"
#include "tools/type_library_idl.h"

namespace qor::test {
namespace {

struct IdlParameter {
  std::string attributes;  // "in", "out" or "out, retval"
  std::string type;
  std::string name;
};

struct IdlMethod {
  std::string attributes;  // "id(34)", "propget, id(19)", ...
  std::string name;
  std::vector<IdlParameter> parameters;
};

struct IdlInterface {
  std::string header;  // the attribute line before the interface
  std::string name;
  std::vector<IdlMethod> methods;
};

// The type is matched lazily up to the last word before a comma or the end, so types with inner
// blanks stay whole: "[in] SAFEARRAY(unsigned char)* mask, [out] long* status" gives "in",
// "SAFEARRAY(unsigned char)*", "mask" and then "out", "long*", "status". The comma in "[out,
// retval]" splits nothing because the brackets are matched first. An empty list gives an empty
// vector; text that does not fit is skipped, which shows up as a wrong parameter count.
std::vector<IdlParameter> parametersOf(const std::string& list) {
  static const std::regex kParameter(R"(\[([^\]]*)\]\s+(.+?)\s+(\w+)\s*(,|$))");
  std::vector<IdlParameter> parameters;
  for (std::sregex_iterator it(list.begin(), list.end(), kParameter), end; it != end; ++it) {
    parameters.push_back({(*it)[1], (*it)[2], (*it)[3]});
  }
  return parameters;
}

// The interfaces of the IDL, each with its methods in the order written.
std::vector<IdlInterface> interfacesOf(const std::string& idl) {
  // Must match the whole line, base included, so the IUnknown and IDispatch declarations that
  // precede the library are not collected.
  static const std::regex kInterface(R"(^\s*interface (\w+) : IDispatch \{$)");
  // The parameter group is greedy and ends at the last ")" before ";", so the parentheses of a
  // SAFEARRAY type remain inside it.
  static const std::regex kMethod(R"(^\s*\[([^\]]*)\] HRESULT (\w+)\((.*)\);$)");
  std::vector<IdlInterface> interfaces;
  std::istringstream lines(idl);
  std::string line, previous;
  // Also guards interfaces.back(): method lines count only after an interface has been pushed.
  bool inside = false;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, match, kInterface)) {
      interfaces.push_back({previous, match[1], {}});
      inside = true;
    } else if (inside && std::regex_match(line, match, kMethod)) {
      // The submatches point into line, so they are copied out here, before the next getline
      // overwrites it.
      interfaces.back().methods.push_back({match[1], match[2], parametersOf(match[3])});
    } else if (line.find("};") != std::string::npos) {
      // The library's own closing "};" comes here too, with inside already false.
      inside = false;
    }
    // Set after the branches, so that an interface line still finds the attribute line above it
    // here.
    previous = line;
  }
  return interfaces;
}

// Rebuilds the bracket text from the catalog record, with the property keyword ahead of the id as
// methodLine writes it: a setter with member id 5 gives "propput, id(5)", a plain method with that
// id just "id(5)".
std::string expectedAttributes(const MethodDescription& method) {
  std::string id = "id(" + std::to_string(method.interfaceMember) + ")";
  switch (method.invokeKind) {
    case InvokeKind::kPropertyGet: return "propget, " + id;
    case InvokeKind::kPropertyPut: return "propput, " + id;
    case InvokeKind::kMethod: break;
  }
  return id;
}

class TypeLibraryIdlTest : public ::testing::Test {
 protected:
  // Must stay declared before interfaces_, whose initializer reads it; members are initialized in
  // declaration order.
  const std::string idl_ = tools::typeLibraryIdl();
  const std::vector<IdlInterface> interfaces_ = interfacesOf(idl_);
};

TEST_F(TypeLibraryIdlTest, DescribesTheRegisteredLibraryVersion11) {
  // The newline inside the searched text requires the attribute line to stand directly above the
  // library statement.
  EXPECT_NE(idl_.find("[uuid(2D91F006-62A7-11D0-9F3D-00A024BB830C), version(1.1)]\nlibrary "),
            std::string::npos);
  EXPECT_NE(idl_.find("importlib(\"stdole2.tlb\");"), std::string::npos);
}

TEST_F(TypeLibraryIdlTest, DescribesBothInterfacesAsDualWithTheirIds) {
  ASSERT_EQ(interfaces_.size(), 2u);
  // The header is the raw line, so the two leading blanks and the upper-case hex digits are part
  // of the comparison.
  EXPECT_EQ(interfaces_[0].header, "  [uuid(CBFB3DC1-4BAA-11D1-9AC7-00C04FB94656), dual, oleautomation]");
  EXPECT_EQ(interfaces_[1].header, "  [uuid(8E6F3C30-5768-11D4-87B7-00C04F422C57), dual, oleautomation]");
}

// After the seven IUnknown and IDispatch slots, one method per slot of the
// interface's function table, named and numbered as the catalog says.
TEST_F(TypeLibraryIdlTest, ListsTheMethodsOfEachFunctionTableInSlotOrder) {
  ASSERT_EQ(interfaces_.size(), 2u);
  struct Case {
    const IdlInterface& described;
    int slotCount;
    bool withVersion2Methods;
  } cases[] = {{interfaces_[0], kV1M0SlotCount, false}, {interfaces_[1], kV1M1SlotCount, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.described.name);
    std::vector<const MethodDescription*> expected = offeredMethods(c.withVersion2Methods);
    // The slot counts include the inherited slots, which the IDL lists under the base interfaces,
    // so they are subtracted before comparing.
    ASSERT_EQ(static_cast<int>(c.described.methods.size()), c.slotCount - kFirstMethodSlot);
    // Both lists are indexed by the same i below; a size difference has to end the test first.
    ASSERT_EQ(c.described.methods.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const MethodDescription& method = *expected[i];
      const IdlMethod& line = c.described.methods[i];
      SCOPED_TRACE(method.name);
      // Ties the catalog's slot to the written position: the third method, i = 2, must have slot
      // kFirstMethodSlot + 2. A method moved in the catalog without its slot fails here.
      EXPECT_EQ(clientSlot(method), kFirstMethodSlot + static_cast<int>(i));
      EXPECT_EQ(line.name, method.dispatchName);
      EXPECT_EQ(line.attributes, expectedAttributes(method));
      ASSERT_EQ(static_cast<int>(line.parameters.size()), method.parameterCount);
      for (int p = 0; p < method.parameterCount; ++p) {
        EXPECT_EQ(line.parameters[p].name, method.parameters[p].name);
        // Compares two truth values, so "out" and "out, retval" both count as not input; the exact
        // texts are checked for selected parameters in GivesEachParameterItsAutomationType.
        EXPECT_EQ(line.parameters[p].attributes == "in", isInput(method.parameters[p].type));
      }
    }
  }
}

TEST_F(TypeLibraryIdlTest, TheSecondVersionRepeatsTheFirstBeforeItsOwnMethods) {
  ASSERT_EQ(interfaces_.size(), 2u);
  const auto& v1m0 = interfaces_[0].methods;
  const auto& v1m1 = interfaces_[1].methods;
  // Strictly more methods are required, which also makes the index v1m0.size() valid in the last
  // check.
  ASSERT_GT(v1m1.size(), v1m0.size());
  for (size_t i = 0; i < v1m0.size(); ++i) {
    EXPECT_EQ(v1m1[i].name, v1m0[i].name);
    EXPECT_EQ(v1m1[i].attributes, v1m0[i].attributes);
  }
  // The first entry past the shared part, where the second version's own methods begin.
  EXPECT_EQ(v1m1[v1m0.size()].name, "GetRecordCounts_2");
}

// Each client type with the automation type a late-bound caller passes.
TEST_F(TypeLibraryIdlTest, GivesEachParameterItsAutomationType) {
  ASSERT_EQ(interfaces_.size(), 2u);
  struct Case {
    const char* method;
    const char* parameter;
    const char* attributes;
    const char* type;
  } cases[] = {
      {"Container", "value", "out, retval", "IUnknown**"},
      {"Name", "value", "out, retval", "BSTR*"},
      {"DateCreated", "value", "out, retval", "DATE*"},
      {"RecordLength", "value", "out, retval", "long*"},
      {"IsIndexed", "value", "out, retval", "VARIANT_BOOL*"},
      {"ChangeMode", "mode", "in", "long"},
      {"GetRecordCounts", "physicalRecordCount", "out", "long*"},
      {"ReadRecords", "positionBookmark", "in", "SAFEARRAY(unsigned char)*"},
      {"ReadRecords", "characterValues", "out", "SAFEARRAY(BSTR)*"},
      {"ReadRecords", "numericValues", "out", "SAFEARRAY(double)*"},
      {"ReadRecords", "status", "out", "long*"},
      {"GetColumnDefs", "fieldInclusionMask", "in", "SAFEARRAY(unsigned char)*"},
      {"GetColumnDefs", "columnTypes", "out", "SAFEARRAY(long)*"},
      {"GetColumnDefs", "formatWidths", "out", "SAFEARRAY(short)*"},
      {"AlterColumnDef", "colName", "in", "BSTR"},
      {"AlterColumnDef", "formatWidth", "in", "short"},
      {"UpdateRecords", "recordStatus", "out", "SAFEARRAY(long)*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + "." + c.parameter);
    const IdlParameter* found = nullptr;
    for (const IdlMethod& method : interfaces_[1].methods) {
      // A getter and a setter can share one name, and the setter takes the value as "in"; passing
      // over setters keeps the "out, retval" rows on the getter.
      if (method.name != c.method || method.attributes.find("propput") != std::string::npos) {
        continue;
      }
      for (const IdlParameter& parameter : method.parameters) {
        if (parameter.name == c.parameter) found = &parameter;
      }
    }
    // A row whose method or parameter is not in the IDL stops the test here, with the trace naming
    // it, such as "ReadRecords.status".
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->attributes, c.attributes);
    EXPECT_EQ(found->type, c.type);
  }
}

TEST_F(TypeLibraryIdlTest, PropertySettersTakeTheirValueIn) {
  ASSERT_EQ(interfaces_.size(), 2u);
  int setters = 0;
  for (const IdlMethod& method : interfaces_[0].methods) {
    // With position 0, rfind can match only at the start of the text, which makes this a prefix
    // test.
    if (method.attributes.rfind("propput", 0) != 0) continue;
    ++setters;
    ASSERT_EQ(method.parameters.size(), 1u);
    EXPECT_EQ(method.parameters[0].attributes, "in");
    EXPECT_EQ(method.parameters[0].type, "BSTR");
  }
  // Without the count, a filter that matched no line would let the loop pass with nothing checked.
  EXPECT_EQ(setters, 2);  // Label and Type
}

}  // namespace
}  // namespace qor::test

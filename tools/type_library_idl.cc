#include "tools/type_library_idl.h"

#include <cstdio>

#include "1_host/class_ids.h"
#include "4_binding/method_descriptions.h"

namespace qor::tools {

namespace {

std::string registryForm(const Guid& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(guid.data1), guid.data2, guid.data3, guid.data4[0],
                guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5],
                guid.data4[6], guid.data4[7]);
  return text;
}

// The automation type of one array element.
const char* elementType(ArrayElement element) {
  switch (element) {
    case ArrayElement::kFlag:
    case ArrayElement::kByte: return "unsigned char";
    case ArrayElement::kShort: return "short";
    case ArrayElement::kInt: return "long";
    case ArrayElement::kDouble: return "double";
    case ArrayElement::kText: return "BSTR";
    case ArrayElement::kNone: break;
  }
  return "VARIANT";
}

// The parameter's automation type, as the method function takes it.
std::string parameterType(const Parameter& parameter) {
  switch (parameter.type) {
    case ClientType::kInt32: return "long";
    case ClientType::kInt16: return "short";
    case ClientType::kString: return "BSTR";
    case ClientType::kInArray:
    case ClientType::kOutArray: return std::string("SAFEARRAY(") + elementType(parameter.element) + ")*";
    case ClientType::kOutInt32: return "long*";
    case ClientType::kOutString: return "BSTR*";
    case ClientType::kOutBoolean: return "VARIANT_BOOL*";
    case ClientType::kOutDate: return "DATE*";
    case ClientType::kOutObject: return "IUnknown**";
    case ClientType::kOpenRequest:
    case ClientType::kDefinitionBlock: break;
  }
  return "void*";
}

// A property's value is the call's result for a late-bound client.
std::string direction(const MethodDescription& method, const Parameter& parameter) {
  if (isInput(parameter.type)) return "[in]";
  if (method.invokeKind == InvokeKind::kPropertyGet) return "[out, retval]";
  return "[out]";
}

std::string methodLine(const MethodDescription& method) {
  std::string line = "    [";
  if (method.invokeKind == InvokeKind::kPropertyGet) line += "propget, ";
  if (method.invokeKind == InvokeKind::kPropertyPut) line += "propput, ";
  line += "id(" + std::to_string(method.interfaceMember) + ")] HRESULT ";
  line += method.dispatchName;
  line += "(";
  for (int32_t i = 0; i < method.parameterCount; ++i) {
    const Parameter& parameter = method.parameters[i];
    if (i > 0) line += ", ";
    line += direction(method, parameter) + " " + parameterType(parameter) + " " + parameter.name;
  }
  line += ");\n";
  return line;
}

std::string interfaceBlock(const char* name, const Guid& iid, bool withVersion2Methods) {
  std::string block = "  [uuid(" + registryForm(iid) + "), dual, oleautomation]\n";
  block += "  interface " + std::string(name) + " : IDispatch {\n";
  for (const MethodDescription* method : catalog::kMethods) {
    if (method->interfaces == Interfaces::kCreatorOnly) continue;
    if (method->interfaces == Interfaces::kV1M1Only && !withVersion2Methods) continue;
    block += methodLine(*method);
  }
  block += "  };\n";
  return block;
}

}  // namespace

std::string typeLibraryIdl() {
  std::string idl =
      "// The DataSet's client interfaces, written from the method catalog by\n"
      "// qor_type_library_idl: methods in slot order. Do not edit.\n";
  // Declared here by their system names so that the IDL needs no system IDL
  // files; the library refers to IDispatch as stdole2.tlb describes it.
  idl +=
      "typedef wchar_t OLECHAR;\n"
      "typedef [string] OLECHAR* BSTR;\n"
      "typedef short VARIANT_BOOL;\n"
      "typedef double DATE;\n"
      "typedef long HRESULT;\n"
      "typedef unsigned long ULONG;\n"
      // The base interfaces need their slots, which place the methods after
      // them in the function table; the parameter types do not matter here.
      "[object, local, uuid(00000000-0000-0000-C000-000000000046)]\n"
      "interface IUnknown {\n"
      "  HRESULT QueryInterface([in] void* riid, [out] void** ppvObject);\n"
      "  ULONG AddRef();\n"
      "  ULONG Release();\n"
      "}\n"
      "[object, local, uuid(00020400-0000-0000-C000-000000000046)]\n"
      "interface IDispatch : IUnknown {\n"
      "  HRESULT GetTypeInfoCount([out] unsigned int* pctinfo);\n"
      "  HRESULT GetTypeInfo([in] unsigned int iTInfo, [in] unsigned long lcid,\n"
      "                      [out] void** ppTInfo);\n"
      "  HRESULT GetIDsOfNames([in] void* riid, [in] void* rgszNames, [in] unsigned int cNames,\n"
      "                        [in] unsigned long lcid, [out] long* rgDispId);\n"
      "  HRESULT Invoke([in] long dispIdMember, [in] void* riid, [in] unsigned long lcid,\n"
      "                 [in] unsigned short wFlags, [in] void* pDispParams, [out] void* pVarResult,\n"
      "                 [out] void* pExcepInfo, [out] unsigned int* puArgErr);\n"
      "}\n\n";
  idl += "[uuid(" + registryForm(kTypeLibraryId) + "), version(" +
         std::to_string(kTypeLibraryMajorVersion) + "." +
         std::to_string(kTypeLibraryMinorVersion) + ")]\n";
  idl += "library QORYHR2 {\n";
  idl += "  importlib(\"stdole2.tlb\");\n\n";
  idl += interfaceBlock("IYO_V1M0", IYO_V1M0_IID, false);
  idl += "\n";
  idl += interfaceBlock("IYO_V1M1", IYO_V1M1_IID, true);
  idl += "};\n";
  return idl;
}

}  // namespace qor::tools

/*
 * Walks from an interface object through its link, component manager and component reference to
 * the class object, checking each structure before following its next pointer. checkInterfaceChain
 * hands back the manager, from which callers reach the runtime; the other checks cover single
 * conditions outside that walk. A failed check reports its text through reportFatalError and, if
 * that returns, answers null or false, on which the caller must give up.
 */
#include "5_interface/link_checks.h"

#include <cstdint>
#include <cstring>

#include "1_host/class_object.h"
#include "1_host/component.h"
#include "5_interface/fatal_report.h"
#include "platform/automation.h"

namespace qor {

namespace {

// The report texts of the chain, in one wording. The texts quote the checks
// as the checking code states them, naming the checked pointer S.
struct ChainTexts {
  const char* v1m0Interface;
  const char* v1m1Interface;
  // Quotes no id, because for this interface the check tests the pointer alone.
  const char* supportErrorInfoInterface;
  const char* link;
  const char* customLinkType;
  const char* supportErrorInfoLinkType;
  const char* manager;
  const char* managerType;
  const char* reference;
  const char* classObject;
};

// Adjacent literals join at compile time, so S must itself be a string literal: "self" gives
// ((iyoV1m1CompRef)(self)->pIfaceLink->pCompMgr->u.compRef).
#define QOR_REFERENCE(S) "((iyoV1m1CompRef)(" S ")->pIfaceLink->pCompMgr->u.compRef)"
#define QOR_CLASS_OBJECT(S) "(" QOR_REFERENCE(S) "->pClassObject)"
// The initializer is positional: the texts must keep the order of the ChainTexts fields, as two
// swapped ones would still compile and report the wrong check.
#define QOR_CHAIN_TEXTS(S)                                                                     \
  ChainTexts {                                                                                 \
    "QOR DRX fatal error: (" S ") && IsEqualIID(&(" S ")->iid,&IYO_V1M0_IID)",                 \
        "QOR DRX fatal error: (" S ") && IsEqualIID(&(" S ")->iid,&IYO_V1M1_IID)",             \
        "QOR DRX fatal error: (" S ")",                                                        \
        "QOR DRX fatal error: ((" S ")->pIfaceLink) && CBL(((" S                               \
        ")->pIfaceLink)->eye, \"DIFL\", 4)==0",                                                \
        "QOR DRX fatal error: (" S ")->pIfaceLink->type == voiDualIfaceTypeCustom",            \
        "QOR DRX fatal error: (" S ")->pIfaceLink->type == voiDualIfaceTypeSEI",               \
        "QOR DRX fatal error: ((" S ")->pIfaceLink->pCompMgr) && CBL(((" S                     \
        ")->pIfaceLink->pCompMgr)->eye, \"DCMG\", 4)==0",                                      \
        "QOR DRX fatal error: voiDualObjTypeComp==(" S ")->pIfaceLink->pCompMgr->objHdr.type", \
        "QOR DRX fatal error: (" QOR_REFERENCE(S) ") && CBL((" QOR_REFERENCE(                  \
            S) ")->iyoV1m1CompRefEye,\"CREF\", 4)==0",                                         \
        "QOR DRX fatal error: (" QOR_CLASS_OBJECT(S) ") && CBL((" QOR_CLASS_OBJECT(            \
            S) ")->iyoV1m1ClassEye,\"CLAS\", 4)==0 && woiIsEqualCLSID(&(" QOR_CLASS_OBJECT(S) \
            ")->clsid,&IYO_V1M1_CLSID)",                                                       \
  }

constexpr ChainTexts kPSelfTexts = QOR_CHAIN_TEXTS("pSelf");
constexpr ChainTexts kSelfTexts = QOR_CHAIN_TEXTS("self");

#undef QOR_CHAIN_TEXTS
#undef QOR_CLASS_OBJECT
#undef QOR_REFERENCE

constexpr char kLinkCountText[] =
    "QOR DRX fatal error: pSelfLink && pSelfLink->refcnt!=0 && pSelfLink->refcnt < 0x80000000";
// Same condition as the managerType text of the chain, in a wording of its own.
constexpr char kRuntimeText[] = "QOR DRX fatal error: voiDualObjTypeComp == pCompMgr->objHdr.type";

// An eye fills its four bytes and has no room for a terminating null, so the compare needs a fixed
// length; strcmp would read on past it.
bool sameEye(const char (&eye)[4], const char* expected) {
  return std::memcmp(eye, expected, 4) == 0;
}

// Reports text when the check failed; answers whether it held.
bool holds(bool check, const char* text) {
  if (!check) reportFatalError(text);
  return check;
}

}  // namespace

// The first failure ends the walk, so a broken object gives one report. Within a check the null
// test comes first and && stops there, so no id or eye is read through a null pointer.
ComponentManager* checkInterfaceChain(const InterfaceObject* self, ClientInterface version,
                                      CheckWording wording) {
  const ChainTexts& texts = wording == CheckWording::kSelf ? kSelfTexts : kPSelfTexts;
  const bool custom = version != ClientInterface::kSupportErrorInfo;
  const char* interfaceText = version == ClientInterface::kV1M0   ? texts.v1m0Interface
                              : version == ClientInterface::kV1M1 ? texts.v1m1Interface
                                                                  : texts.supportErrorInfoInterface;
  // For the support-error-info interface !custom ends the test before checkedInterfaceId is
  // dereferenced, which answers null for that version. A V1M1 object reaching a V1M0 function
  // fails here on its id.
  if (!holds(self != nullptr &&
                 (!custom || sameGuid(self->iid, *checkedInterfaceId(version))),
             interfaceText)) {
    return nullptr;
  }
  const InterfaceLink* link = self->pIfaceLink;
  if (!holds(link != nullptr && sameEye(link->eye, "DIFL"), texts.link)) return nullptr;
  // The eye is the same for both kinds of link; a custom link behind a support-error-info object
  // passes it and is stopped here.
  if (!holds(link->type == (custom ? voiDualIfaceTypeCustom : voiDualIfaceTypeSEI),
             custom ? texts.customLinkType : texts.supportErrorInfoLinkType)) {
    return nullptr;
  }
  ComponentManager* manager = link->pCompMgr;
  if (!holds(manager != nullptr && sameEye(manager->eye, "DCMG"), texts.manager)) return nullptr;
  // Must come before the read of u.compRef, which is taken as a component reference only under
  // this type.
  if (!holds(manager->objHdr.type == voiDualObjTypeComp, texts.managerType)) return nullptr;
  const ComponentReference* reference = manager->u.compRef;
  if (!holds(reference != nullptr && sameEye(reference->eye, "CREF"), texts.reference)) {
    return nullptr;
  }
  const ClassObject* classObject = reference->pClassObject;
  // The class id is the V1M1 one for every version, so a V1M0 object is held to it too.
  if (!holds(classObject != nullptr && sameEye(classObject->eye, "CLAS") &&
                 sameGuid(classObject->clsid, IYO_V1M1_CLSID),
             texts.classObject)) {
    return nullptr;
  }
  return manager;
}

bool checkLinkCount(const InterfaceLink* link) {
  if (link == nullptr) return holds(false, kLinkCountText);
  // Other client threads change the count at any moment with interlocked
  // calls; a plain read beside them is a data race, so the count is read
  // with one too (a compare-exchange of 0 with 0 changes nothing).
  auto* count = reinterpret_cast<LONG volatile*>(const_cast<uint32_t*>(&link->refcnt));
  auto seen = static_cast<uint32_t>(InterlockedCompareExchange(count, 0, 0));
  // Counts from 1 to 0x7FFFFFFF pass. One decrement too many turns 0 into 0xFFFFFFFF, which the
  // upper bound catches.
  return holds(seen != 0 && seen < 0x80000000u, kLinkCountText);
}

// Reads through manager at once, so the caller must bring a non-null one, such as a result of
// checkInterfaceChain.
DualRuntime* checkRuntime(const ComponentManager* manager) {
  if (!holds(manager->objHdr.type == voiDualObjTypeComp, kRuntimeText)) return nullptr;
  return manager->pRuntime;
}

// property serves the report alone and is not read when text is set.
bool checkTextResult(const char* text, const char* property) {
  if (text != nullptr) return true;
  // "QOR DRX fatal error: " + property + "__SBCS"; property names are short.
  char report[96] = "QOR DRX fatal error: ";
  size_t used = std::strlen(report);
  size_t length = std::strlen(property);
  // Cuts a long name to fit: 96 bytes less 21 for the prefix and 7 for the suffix with its null
  // leave 68, so a name of 70 characters loses its last 2.
  if (length > sizeof(report) - used - sizeof("__SBCS")) length = sizeof(report) - used - sizeof("__SBCS");
  std::memcpy(report + used, property, length);
  // sizeof counts the null, so this copy also terminates the report.
  std::memcpy(report + used + length, "__SBCS", sizeof("__SBCS"));
  reportFatalError(report);
  return false;
}

}  // namespace qor

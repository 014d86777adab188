// The type-library registry LoadRegTypeLib reads. Windows keeps it in the
// system registry under TypeLib\{guid}\major.minor\lcid; on Linux a host or
// test fills it with qorRegisterTypeLib. Entries hold one reference to their
// library; lookups add one for the caller. Releases happen outside the lock,
// so a library's Release may use the registry.
#include <mutex>
#include <new>

#include "platform/allocation.h"
#include "platform/automation.h"

namespace {

struct Registration {
  GUID guid;
  WORD major;
  WORD minor;
  LCID lcid;
  ITypeLib* library;
  Registration* next;
};

std::mutex registryMutex;
Registration* registrations = nullptr;

// The link that points at the entry with exactly these keys, or at the list's end.
Registration** linkTo(REFGUID guid, WORD major, WORD minor, LCID lcid) {
  Registration** link = &registrations;
  while (*link != nullptr) {
    const Registration& entry = **link;
    if (entry.guid == guid && entry.major == major && entry.minor == minor && entry.lcid == lcid) break;
    link = &(*link)->next;
  }
  return link;
}

// The minor version LoadRegTypeLib takes: the requested one when registered,
// else the greatest registered one above it; false when there is none.
bool chooseMinor(REFGUID guid, WORD major, WORD requested, WORD* chosen) {
  bool found = false;
  WORD greatest = 0;
  for (const Registration* entry = registrations; entry != nullptr; entry = entry->next) {
    if (entry->guid != guid || entry->major != major || entry->minor < requested) continue;
    if (entry->minor == requested) {
      *chosen = requested;
      return true;
    }
    if (!found || entry->minor > greatest) greatest = entry->minor;
    found = true;
  }
  *chosen = greatest;
  return found;
}

}  // namespace

HRESULT WINAPI qorRegisterTypeLib(REFGUID guid, WORD major, WORD minor, LCID lcid, ITypeLib* library) {
  if (library == nullptr) return E_INVALIDARG;
  ITypeLib* replaced = nullptr;
  {
    std::lock_guard<std::mutex> hold(registryMutex);
    Registration** link = linkTo(guid, major, minor, lcid);
    if (*link != nullptr) {
      replaced = (*link)->library;
      (*link)->library = library;
    } else {
      void* block = qor::platform::allocateBlock(sizeof(Registration));
      if (block == nullptr) return E_OUTOFMEMORY;
      *link = new (block) Registration{guid, major, minor, lcid, library, nullptr};
    }
    library->AddRef();
  }
  if (replaced != nullptr) replaced->Release();
  return S_OK;
}

HRESULT WINAPI qorUnregisterTypeLib(REFGUID guid, WORD major, WORD minor, LCID lcid) {
  Registration* removed;
  {
    std::lock_guard<std::mutex> hold(registryMutex);
    Registration** link = linkTo(guid, major, minor, lcid);
    removed = *link;
    if (removed == nullptr) return TYPE_E_LIBNOTREGISTERED;
    *link = removed->next;
  }
  removed->library->Release();
  qor::platform::releaseBlock(removed);
  return S_OK;
}

HRESULT WINAPI LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                              ITypeLib** pptlib) {
  if (pptlib == nullptr) return E_INVALIDARG;
  *pptlib = nullptr;
  std::lock_guard<std::mutex> hold(registryMutex);
  WORD minor = 0;
  if (!chooseMinor(rguid, wVerMajor, wVerMinor, &minor)) return TYPE_E_LIBNOTREGISTERED;
  // The locale itself, then its primary language (sublanguage neutral), then neutral.
  const LCID candidates[] = {lcid, lcid & 0x3FF, 0};
  for (LCID candidate : candidates) {
    Registration* entry = *linkTo(rguid, wVerMajor, minor, candidate);
    if (entry != nullptr) {
      entry->library->AddRef();
      *pptlib = entry->library;
      return S_OK;
    }
  }
  return TYPE_E_LIBNOTREGISTERED;
}

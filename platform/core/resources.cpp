// SPDX-License-Identifier: MIT
// The program's resources, looked up in the table built into the image; icons loaded from it; the system
// arrow cursor.
#include "platform/core/state.h"
#include "platform/embedded_resources.h"

#include <cstdlib>
#include <strings.h>

namespace tovelmi {
namespace core {
namespace {

// Searches a flat table of typed, numbered resources and hands out pointers to its entries as both
// resource and memory handles. FindResourceA picks an entry, LoadResource passes the same pointer
// on, and LockResource and SizeofResource read its bytes and length after checking the pointer
// against the table in use. LoadImageA runs the same search, decodes the bytes and leaves the icon
// in the shared state, where LiveIcon looks it up.
struct Table {
    const embedded::Resource* entries;
    std::size_t count;
};

Table Resources() {
    CoreState& state = State();
    if (state.resourcesReplaced) return Table{state.resources, state.resourceCount};
    return Table{embedded::kResources, embedded::kResourceCount};
}

// The entry that a resource or memory handle names, or null.
const embedded::Resource* EntryOf(const void* handle) {
    Table table = Resources();
    for (std::size_t i = 0; i < table.count; ++i) {
        // Compares addresses without following the handle, so a stale or foreign value yields null
        // instead of being read.
        if (&table.entries[i] == handle) return &table.entries[i];
    }
    return nullptr;
}

bool ModuleIsOurs(HMODULE module) { return module == nullptr || module == ModuleHandle(); }

// An integer id, also written "#123"; false for other names, which the table does not hold.
bool ResourceId(const char* name, unsigned& id) {
    // A small integer passed as a pointer must be caught before name[0] is read, as it points at
    // no text.
    if (IS_INTRESOURCE(name)) {
        id = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(name));
        return true;
    }
    // The digit test keeps out signs and spaces, which strtoul would accept: "#+5" fails here.
    if (name[0] != '#' || name[1] < '0' || name[1] > '9') return false;
    char* end = nullptr;
    unsigned long value = std::strtoul(name + 1, &end, 10);
    // "#123" gives 123, while "#12a" stops at the a and "#65536" is over the 16-bit range, so both
    // are refused.
    if (*end != '\0' || value > 0xFFFF) return false;
    id = static_cast<unsigned>(value);
    return true;
}

}  // namespace

const HICON__* LiveIcon(HICON icon) {
    auto& icons = State().icons;
    auto found = icons.find(icon);
    return found == icons.end() ? nullptr : found->second.get();
}

void SetResourceTable(const embedded::Resource* table, std::size_t count) {
    CoreState& state = State();
    // The flag, not the pointer, selects the replacement, so a null table with count 0 means no
    // resources at all.
    state.resourcesReplaced = true;
    state.resources = table;
    state.resourceCount = count;
}

}  // namespace core

HRSRC FindResourceA(HMODULE module, const char* name, const char* type) {
    if (!core::ModuleIsOurs(module)) {
        core::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (name == nullptr || type == nullptr) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    unsigned id = 0;
    bool haveId = core::ResourceId(name, id);
    bool typeFound = false;
    core::Table table = core::Resources();
    for (std::size_t i = 0; i < table.count; ++i) {
        const embedded::Resource& entry = table.entries[i];
        // Types match by name without regard to case; a type given as an integer matches no entry
        // and ends in the type-not-found error.
        if (IS_INTRESOURCE(type) || strcasecmp(entry.type, type) != 0) continue;
        typeFound = true;
        if (haveId && entry.id == id) {
            return reinterpret_cast<HRSRC>(const_cast<embedded::Resource*>(&entry));
        }
    }
    core::SetLastError(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    if (!core::ModuleIsOurs(module) || core::EntryOf(resource) == nullptr) {
        core::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return reinterpret_cast<HGLOBAL>(resource);
}

void* LockResource(HGLOBAL data) {
    const embedded::Resource* entry = core::EntryOf(data);
    return entry == nullptr ? nullptr : const_cast<unsigned char*>(entry->data);
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    const embedded::Resource* entry = core::EntryOf(resource);
    if (!core::ModuleIsOurs(module) || entry == nullptr) {
        core::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(entry->size);
}

HANDLE LoadImageA(HINSTANCE instance, const char* name, UINT type, int cx, int cy, UINT /*flags*/) {
    if (type != IMAGE_ICON || cx < 0 || cy < 0 || name == nullptr) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (instance == nullptr) {  // the system's own icons: none here
        core::SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    HRSRC resource = FindResourceA(instance, name, "ICON");
    if (resource == nullptr) return nullptr;
    const embedded::Resource* entry = core::EntryOf(resource);
    std::unique_ptr<HICON__> icon = core::DecodeIcon(entry->data, entry->size, cx, cy);
    if (icon == nullptr) {
        core::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The raw pointer is taken before the move, as it is both the map key and the handle; the map
    // then owns the icon.
    HICON handle = icon.get();
    core::State().icons.emplace(handle, std::move(icon));
    return reinterpret_cast<HANDLE>(handle);
}

HCURSOR LoadCursorA(HINSTANCE instance, const char* name) {
    // Built once, on the first call, so each request for the arrow returns the same address and no
    // caller owns it.
    static HICON__ arrow = [] {
        HICON__ cursor;
        cursor.shared = true;
        return cursor;
    }();
    if (instance == nullptr && name == IDC_ARROW) return &arrow;
    core::SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

}  // namespace tovelmi

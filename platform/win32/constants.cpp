// SPDX-License-Identifier: MIT
// The seam's constants against the real ones: each value is taken under a project name while only
// platform.h is seen, then compared with the real macro (or enumerator) of the same name once <windows.h>
// and the DirectMusic headers have defined it. A value that differs fails the build.
#include "platform/platform.h"

#include <cstdint>

#define TOVELMI_SEAM_CONSTANTS(X) \
    X(WM_CREATE) X(WM_DESTROY) X(WM_SIZE) X(WM_SETFOCUS) X(WM_KILLFOCUS) X(WM_PAINT) X(WM_CLOSE) \
    X(WM_QUERYENDSESSION) X(WM_QUIT) X(WM_SHOWWINDOW) X(WM_SETICON) X(WM_NCCREATE) X(WM_NCDESTROY) \
    X(WM_KEYDOWN) X(WM_KEYUP) X(WM_CHAR) X(WM_SYSKEYDOWN) X(WM_SYSKEYUP) X(WM_SYSCHAR) X(WM_INITDIALOG) \
    X(WM_COMMAND) X(ICON_SMALL) X(ICON_BIG) X(IDOK) X(IDCANCEL) X(PM_NOREMOVE) X(PM_REMOVE) X(SW_HIDE) \
    X(SW_SHOWNORMAL) X(SW_SHOW) X(WS_OVERLAPPED) X(WS_VISIBLE) X(WS_CLIPSIBLINGS) X(WS_CLIPCHILDREN) \
    X(WS_CAPTION) X(WS_SYSMENU) X(WS_THICKFRAME) X(WS_MINIMIZEBOX) X(WS_MAXIMIZEBOX) X(SM_CXSCREEN) \
    X(SM_CYSCREEN) X(BLACK_BRUSH) X(BI_RGB) X(DIB_RGB_COLORS) X(SRCCOPY) X(IMAGE_ICON) X(LR_DEFAULTCOLOR) \
    X(ERROR_SUCCESS) X(ERROR_FILE_NOT_FOUND) X(ERROR_ACCESS_DENIED) X(ERROR_INVALID_PARAMETER) \
    X(ERROR_INSUFFICIENT_BUFFER) X(ERROR_ALREADY_EXISTS) X(ERROR_PATH_NOT_FOUND) X(ERROR_INVALID_HANDLE) \
    X(ERROR_NOT_ENOUGH_MEMORY) X(ERROR_MOD_NOT_FOUND) X(ERROR_NOT_OWNER) X(ERROR_INVALID_WINDOW_HANDLE) \
    X(ERROR_CANNOT_FIND_WND_CLASS) X(ERROR_CLASS_ALREADY_EXISTS) X(ERROR_RESOURCE_TYPE_NOT_FOUND) \
    X(ERROR_RESOURCE_NAME_NOT_FOUND) X(CP_ACP) X(MAX_PATH) X(VK_BACK) X(VK_TAB) X(VK_RETURN) X(VK_SHIFT) \
    X(VK_CONTROL) X(VK_MENU) X(VK_ESCAPE) X(VK_SPACE) X(VK_PRIOR) X(VK_NEXT) X(VK_END) X(VK_HOME) X(VK_LEFT) \
    X(VK_UP) X(VK_RIGHT) X(VK_DOWN) X(VK_INSERT) X(VK_DELETE) X(VK_NUMPAD0) X(VK_NUMPAD9) X(VK_CLEAR) X(VK_F1) \
    X(VK_F4) X(VK_F12) X(S_OK) X(S_FALSE) X(E_NOINTERFACE) X(E_POINTER) X(E_FAIL) X(E_OUTOFMEMORY) \
    X(E_INVALIDARG) X(REGDB_E_CLASSNOTREG) X(DMUS_E_LOADER_FAILEDOPEN) X(DMUS_E_NOT_INIT) \
    X(CLSCTX_INPROC_SERVER) X(CLSCTX_INPROC_HANDLER) X(DMUS_APATH_DYNAMIC_STEREO) X(DMUS_AUDIOF_ALL) \
    X(DMUS_PCHANNEL_ALL) X(DMUS_PATH_BUFFER) X(DMUS_SEG_REPEAT_INFINITE)

namespace tovelmi::seam_values {
#define TOVELMI_TAKE(name) inline constexpr auto name##_ = ::tovelmi::name;
TOVELMI_SEAM_CONSTANTS(TOVELMI_TAKE)
#undef TOVELMI_TAKE

// Compared as the 32-bit patterns the values are on the wire, whatever type and signedness each side has.
template <typename Seam, typename Real>
constexpr bool Same(Seam seam, Real real) {
    return static_cast<std::uint32_t>(seam) == static_cast<std::uint32_t>(real);
}
}  // namespace tovelmi::seam_values

#include <windows.h>
#include <mmsystem.h>
#include <objbase.h>
#include <dmusici.h>
#include <dmerror.h>

#define TOVELMI_CHECK(name) \
    static_assert(::tovelmi::seam_values::Same(::tovelmi::seam_values::name##_, name), #name " differs");
TOVELMI_SEAM_CONSTANTS(TOVELMI_CHECK)
#undef TOVELMI_CHECK

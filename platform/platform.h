// SPDX-License-Identifier: MIT
// The one seam between the program and its platform: Win32-shaped types, constants and operations
// (windows, the message queue, painting, DIB sections, clock, mutex, resources, debugger channel, files,
// COM and the DirectMusic interfaces). Each backend under platform/ defines them; the program links one.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tovelmi {

// ---------------------------------------------------------------------------------------------------------
// Basic types
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;
using ATOM = std::uint16_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using HRESULT = std::int32_t;
using WCHAR = char16_t;

// Handles are opaque: each backend decides what stands behind them.
struct HWND__;
struct HINSTANCE__;
struct HDC__;
struct HGDIOBJ__;
struct HICON__;
struct HMENU__;
struct HANDLE__;
struct HRSRC__;
struct HGLOBAL__;
using HWND = HWND__*;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE__*;
using HDC = HDC__*;
using HGDIOBJ = HGDIOBJ__*;
using HBITMAP = HGDIOBJ__*;
using HBRUSH = HGDIOBJ__*;
using HICON = HICON__*;
using HCURSOR = HICON__*;
using HMENU = HMENU__*;
using HANDLE = HANDLE__*;
using HRSRC = HRSRC__*;
using HGLOBAL = HGLOBAL__*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

// What WM_NCCREATE and WM_CREATE carry in lParam.
struct CREATESTRUCTA {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    const char* lpszName;
    const char* lpszClass;
    DWORD dwExStyle;
};

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct GUID {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};
using REFGUID = const GUID&;
using REFIID = const GUID&;
using REFCLSID = const GUID&;
bool operator==(const GUID& a, const GUID& b);

// ---------------------------------------------------------------------------------------------------------
// Constants
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;

inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

inline constexpr UINT PM_NOREMOVE = 0;
inline constexpr UINT PM_REMOVE = 1;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;

inline constexpr int BLACK_BRUSH = 4;
inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD SRCCOPY = 0x00CC0020;

inline constexpr UINT IMAGE_ICON = 1;
inline constexpr UINT LR_DEFAULTCOLOR = 0;

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;

inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_NOT_OWNER = 288;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr DWORD ERROR_FILE_READ_ONLY = 6009;

inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

inline constexpr UINT CP_ACP = 0;
inline constexpr DWORD MAX_PATH = 260;

// Virtual-key codes
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_NUMPAD0 = 0x60;
inline constexpr int VK_NUMPAD9 = 0x69;
inline constexpr int VK_CLEAR = 0x0C;
inline constexpr int VK_F1 = 0x70;
inline constexpr int VK_F4 = 0x73;
inline constexpr int VK_F12 = 0x7B;

// HRESULTs
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT DMUS_E_LOADER_FAILEDOPEN = static_cast<HRESULT>(0x88781182u);
inline constexpr HRESULT DMUS_E_NOT_INIT = static_cast<HRESULT>(0x88781162u);  // no audio device
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;

inline constexpr DWORD DMUS_APATH_DYNAMIC_STEREO = 8;
inline constexpr DWORD DMUS_AUDIOF_ALL = 0x3F;
inline constexpr DWORD DMUS_PCHANNEL_ALL = 0xFFFFFFFB;
inline constexpr DWORD DMUS_PATH_BUFFER = 0x6000;
inline constexpr DWORD DMUS_SEG_REPEAT_INFINITE = 0xFFFFFFFF;

// Integer resource names and system cursors: an id below 0x10000 passed where a name is expected.
inline const char* MAKEINTRESOURCEA(unsigned id) { return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id)); }
inline bool IS_INTRESOURCE(const char* name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }
inline const char* const IDC_ARROW = MAKEINTRESOURCEA(32512);

inline constexpr WORD LOWORD(std::uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }

// ---------------------------------------------------------------------------------------------------------
// Windowing and GDI (USER32, GDI32)
ATOM RegisterClassA(const WNDCLASSA* windowClass);
HCURSOR LoadCursorA(HINSTANCE instance, const char* name);
HGDIOBJ GetStockObject(int object);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND window);
BOOL ShowWindow(HWND window, int showCommand);
// The caption: set (the window's frame shows it) and read (up to size - 1 characters and a zero; the length).
BOOL SetWindowTextA(HWND window, const char* text);
int GetWindowTextA(HWND window, char* buffer, int size);
BOOL UpdateWindow(HWND window);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax);  // 0 = WM_QUIT, -1 = error
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL EndDialog(HWND dialog, INT_PTR result);
int GetSystemMetrics(int index);
HANDLE LoadImageA(HINSTANCE instance, const char* name, UINT type, int cx, int cy, UINT flags);

HWND GetDesktopWindow();
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HDC CreateCompatibleDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteDC(HDC dc);
BOOL DeleteObject(HGDIOBJ object);
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);

// ---------------------------------------------------------------------------------------------------------
// Kernel (KERNEL32) and multimedia timer (WINMM)
HANDLE CreateMutexA(void* securityAttributes, BOOL initialOwner, const char* name);
BOOL ReleaseMutex(HANDLE mutex);
BOOL CloseHandle(HANDLE handle);
DWORD GetLastError();
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
BOOL SetCurrentDirectoryA(const char* path);
DWORD GetFullPathNameA(const char* name, DWORD size, char* buffer, char** filePart);
HRSRC FindResourceA(HMODULE module, const char* name, const char* type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
void* LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
// The wall clock in UTC, as the calendar shows it.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
void GetSystemTime(SYSTEMTIME* time);
void Sleep(DWORD milliseconds);
DWORD GetTickCount();
DWORD timeGetTime();
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, WCHAR* wide, int wideLength);
void OutputDebugStringA(const char* text);

// The program's own module, as WinMain receives it.
HINSTANCE GetModuleHandleA(const char* name);

// Files. The literal-path prefix is put before a full path when a file is opened ("\\?\" on Windows,
// empty elsewhere). Records are replaced atomically: write a temporary file, flush it to the disk,
// then move it over the old one.
extern const char* const kLiteralPathPrefix;
// The separator between the folders of a path ('\\' on Windows, '/' elsewhere).
extern const char kPathSeparator;
std::FILE* OpenFile(const char* path, const char* mode);
BOOL FlushFileToDisk(std::FILE* stream);
// Moves a finished temporary file over the target and makes the move last (the folder flushed).
BOOL ReplaceFileWith(const char* temporaryPath, const char* targetPath);
// Replaces one of the user's files (a full or relative path without the literal-path prefix) with `size`
// bytes of data, atomically: a temporary file made new beside the file the path's symbolic links lead to
// (never opened through a link), given that file's permission bits, flushed to the disk, then moved over it,
// so a link stays a link (one that leads into a missing folder is replaced itself) and a hard link is
// replaced like any file. Nothing is written to a file the user made read-only (ERROR_FILE_READ_ONLY), to
// one that belongs to another user, or to something that is not a plain file (ERROR_ACCESS_DENIED).
// 1 on success; 0 otherwise, the old file whole: `shown` is then the path that was to be replaced and
// `reason` what went wrong, in the system's words.
BOOL ReplaceUserFile(const char* path, const void* data, std::size_t size, std::string& shown, std::string& reason);
// Puts a new file of `size` bytes at `path` (a full path without the literal-path prefix): written to a
// temporary file made new beside it (never opened through a link or any file already there; on POSIX with
// mode 0600), then moved over whatever the path names, so a link there is replaced itself and the file it
// leads to is untouched. Not flushed to the disk: for short-lived files. 1 on success; 0 otherwise, with the
// reason as the last error and nothing left behind.
BOOL ReplaceWithNewFile(const char* path, const void* data, std::size_t size);
BOOL DeleteFileA(const char* path);
// What a path names, its links followed: FILE_ATTRIBUTE_READONLY when the user may not write the file,
// FILE_ATTRIBUTE_DIRECTORY for a folder; INVALID_FILE_ATTRIBUTES when nothing is there.
DWORD GetFileAttributesA(const char* path);
// The path that a file's symbolic links finally lead to (the path itself when it is no link), shaped like
// GetFullPathNameA's result: the length without the zero, the size needed when the buffer is too small, or
// 0 when the links cannot be followed (a loop, a link into a folder that does not exist).
DWORD GetFinalPathA(const char* path, DWORD size, char* buffer);
// The folder where the program keeps its own files ("Save.dat"), with its trailing separator: the
// executable's folder when the user may write there, else a folder of the user's own. Chosen once; shaped
// like GetCurrentDirectoryA (length without the zero, the size needed when the buffer is too small, 0 on
// failure).
DWORD GetRecordsDirectory(DWORD size, char* buffer);
// The folder GetRecordsDirectory answers, found without making anything: when it is still missing it is not
// made (a command that only reads the program's files leaves no folder behind). The same shape.
DWORD FindRecordsDirectory(DWORD size, char* buffer);
// A folder private to the user for short-lived files, with its trailing separator: on Linux
// $XDG_RUNTIME_DIR when it is a folder of the user's that no one else may enter, on Windows the user's
// temporary folder. Nothing is made. The same shape as GetRecordsDirectory; 0 where there is no such folder.
DWORD GetUserTemporaryDirectory(DWORD size, char* buffer);
// Hands a file to the program the user's desktop opens it with (operation "open" or null), not waiting for
// that program: a value above 32 when it was handed on, else 32 or less with the reason as the last error.
HINSTANCE ShellExecuteA(HWND window, const char* operation, const char* file, const char* parameters,
                        const char* directory, int showCommand);
// The full path of one of the program's own files in that folder; the bare name, found through the current
// directory, when the platform names no folder.
inline std::string RecordsFolderFile(const char* fileName) {
    char folder[MAX_PATH];
    const DWORD length = GetRecordsDirectory(sizeof folder, folder);
    if (length > 0 && length < sizeof folder) return std::string(folder, length) + fileName;
    if (length >= sizeof folder) {
        // A deep folder: ask again with room for it.
        std::string longer(length, '\0');
        const DWORD got = GetRecordsDirectory(length, longer.data());
        if (got > 0 && got < length) return longer.substr(0, got) + fileName;
    }
    return fileName;
}
// The text of a system error code (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS only):
// its length, 0 when there is none.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     va_list* arguments);
// Reads the last `size` bytes of a plain file (all of it when shorter) into buffer: read gets their count,
// fileSize the file's length. 1 on success, 0 otherwise.
BOOL ReadFileTail(const char* path, void* buffer, DWORD size, DWORD* read, std::uint64_t* fileSize);

// The processor: CPUID leaves and the time-stamp counter. HasCpuid is false where the instruction does not
// exist (also on processors that are not x86); Cpuid then fills zeros.
struct CpuidRegisters {
    std::uint32_t eax, ebx, ecx, edx;
};
bool HasCpuid();
CpuidRegisters Cpuid(std::uint32_t leaf);
std::uint64_t ReadTimeStampCounter();
// Extended control register 0 (XGETBV): the register states the operating system saves across task
// switches (bit 1 SSE, bit 2 the upper halves of the 256-bit registers). Only where CPUID leaf 1 shows
// OSXSAVE; 0 where there is no such register.
std::uint64_t ReadExtendedControlRegister();

// ---------------------------------------------------------------------------------------------------------
// COM and DirectMusic
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IDirectSoundBuffer8 : IUnknown {
protected:
    ~IDirectSoundBuffer8() = default;
};

struct IDirectMusicSegmentState8 : IUnknown {
protected:
    ~IDirectMusicSegmentState8() = default;
};

struct IDirectMusicPerformance8;

struct IDirectMusicSegment8 : IUnknown {
    virtual HRESULT SetRepeats(DWORD repeats) = 0;
    virtual HRESULT SetParam(REFGUID type, DWORD groupBits, DWORD index, std::int64_t time, void* data) = 0;
    virtual HRESULT Download(IUnknown* audioPath) = 0;
    virtual HRESULT Unload(IUnknown* audioPath) = 0;

protected:
    ~IDirectMusicSegment8() = default;
};

struct IDirectMusicAudioPath8 : IUnknown {
    virtual HRESULT GetObjectInPath(DWORD performanceChannel, DWORD stage, DWORD buffer, REFGUID objectClass,
                                    DWORD index, REFIID iid, void** object) = 0;

protected:
    ~IDirectMusicAudioPath8() = default;
};

struct IDirectMusicPerformance8 : IUnknown {
    virtual HRESULT InitAudio(IUnknown** directMusic, IUnknown** directSound, HWND window, DWORD defaultPathType,
                              DWORD performanceChannelCount, DWORD flags, void* audioParams) = 0;
    virtual HRESULT GetDefaultAudioPath(IDirectMusicAudioPath8** audioPath) = 0;
    virtual HRESULT PlaySegmentEx(IUnknown* source, WCHAR* segmentName, IUnknown* transition, DWORD flags,
                                  std::int64_t startTime, IDirectMusicSegmentState8** segmentState, IUnknown* from,
                                  IUnknown* audioPath) = 0;
    virtual HRESULT StopEx(IUnknown* objectToStop, std::int64_t stopTime, DWORD flags) = 0;
    virtual HRESULT SetGlobalParam(REFGUID type, void* param, DWORD size) = 0;

protected:
    ~IDirectMusicPerformance8() = default;
};

struct IDirectMusicLoader8 : IUnknown {
    virtual HRESULT SetSearchDirectory(REFGUID objectClass, const WCHAR* path, BOOL clear) = 0;
    virtual HRESULT LoadObjectFromFile(REFCLSID objectClass, REFIID iid, const WCHAR* fileName, void** object) = 0;

protected:
    ~IDirectMusicLoader8() = default;
};

HRESULT CoInitialize(void* reserved);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

extern const GUID GUID_NULL;
extern const GUID CLSID_DirectMusicLoader;
extern const GUID CLSID_DirectMusicPerformance;
extern const GUID CLSID_DirectMusicSegment;
extern const GUID IID_IUnknown;
extern const GUID IID_IDirectMusicLoader8;
extern const GUID IID_IDirectMusicPerformance8;
extern const GUID IID_IDirectMusicSegment8;
extern const GUID IID_IDirectMusicSegmentState8;
extern const GUID IID_IDirectMusicAudioPath8;
extern const GUID IID_IDirectSoundBuffer8;
extern const GUID GUID_DirectMusicAllTypes;
extern const GUID GUID_StandardMIDIFile;
extern const GUID GUID_PerfMasterTempo;

}  // namespace tovelmi

namespace tovelmi {
// The program's entry point, defined by the program and called by the backend's process entry with the
// program's own module, no previous instance, the command line and the show command.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, char* commandLine, int showCommand);
}  // namespace tovelmi

// SPDX-License-Identifier: MIT
// WinMain: single instance, working directory, processor report, random seed, the game window and its
// window, the main loop, then the teardown in the order that saves the records last.
#include "app/start_up.h"

#include <cstring>

#include "app/main_loop.h"
#include "diag/cpu_features.h"
#include "game/game_window.h"
#include "game/problem_deck.h"
#include "sound/sound_slots.h"
#include "window/window.h"

namespace tovelmi {

namespace {

char moduleDirectory[kModuleDirectorySize];

// A 256 x 64 client area centred on the primary screen, the size read afresh for each coordinate and
// halved with truncation toward zero; then the icon.
WindowParams StartUpWindowParams(HINSTANCE instance, int showCommand) {
    WindowParams params{
        .instance = instance,
        .parent = nullptr,
        .className = kWindowClassName,
        .left = GetSystemMetrics(SM_CXSCREEN) / 2 - kScreenWidth / 2,
        .top = GetSystemMetrics(SM_CYSCREEN) / 2 - kScreenHeight / 2,
        .right = GetSystemMetrics(SM_CXSCREEN) / 2 + kScreenWidth / 2,
        .bottom = GetSystemMetrics(SM_CYSCREEN) / 2 + kScreenHeight / 2,
        .caption = kWindowCaption,
        .showCommand = showCommand,
        .style = kWindowStyle,
        .exStyle = 0,
        .menu = nullptr,
        .icon = nullptr,
    };
    params.icon = reinterpret_cast<HICON>(
        LoadImageA(instance, MAKEINTRESOURCEA(kIconResource), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    return params;
}

}  // namespace

const char* ModuleDirectory(HINSTANCE instance) {
    const DWORD length = GetModuleFileNameA(instance, moduleDirectory, kModuleDirectorySize);
    // A path cut short by the buffer would name a wrong folder: give no folder at all.
    if (length == 0 || length >= static_cast<DWORD>(kModuleDirectorySize)) {
        moduleDirectory[0] = '\0';
        return moduleDirectory;
    }
    moduleDirectory[length] = '\0';
    DWORD end = length;
    while (end > 0 && moduleDirectory[end - 1] != kPathSeparator) --end;
    std::memset(moduleDirectory + end, 0, length - end);  // with no separator this empties the text
    return moduleDirectory;
}

int WinMain(HINSTANCE instance, HINSTANCE, char*, int showCommand) {
    HANDLE instanceMutex = CreateMutexA(nullptr, 0, kInstanceMutexName);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (instanceMutex != nullptr) CloseHandle(instanceMutex);
        return -1;
    }

    // The records file is found through the working directory, so this comes before the game window.
    const char* folder = ModuleDirectory(instance);
    if (folder[0] != '\0') SetCurrentDirectoryA(folder);

    TraceCpu();  // settles hasMmx before the first blit, which happens during window creation
    SeedRandom(GetTickCount());

    int exitCode = 0;
    {
        GameWindow game;
        if (game.Create(StartUpWindowParams(instance, showCommand))) {
            game.Show(SW_SHOWNORMAL);
            RunMainLoop(game);
        } else {
            // Without a window no message could ever end the main loop: skip it and tear down as usual.
            exitCode = 1;
        }
        UnloadAllSounds();
        if (instanceMutex != nullptr) {
            ReleaseMutex(instanceMutex);
            CloseHandle(instanceMutex);
        }
    }  // the game window's destruction writes the records file
    return exitCode;
}

}  // namespace tovelmi

/*
 * Opens the add-on library once at run time and keeps the address of each name in
 * kBassAacEntryPointNames, null when missing.
 */
#include "radio_bass_aac.h"

#include "run_time_library.h"

namespace {

zelvorna::RunTimeLibrary FBassAac;
std::array<void*, kBassAacEntryPointNames.size()> FBassAacEntries{};

} // namespace

QString BASSAAC_FOLDER() {
    return QString();
}

const std::array<void*, kBassAacEntryPointNames.size()>& BassAacEntryPoints() {
    return FBassAacEntries;
}

bool LoadDynamicBassAACDLL() {
    return LoadDynamicBassAACDLL(kBassAacLibraryFile);
}

bool LoadDynamicBassAACDLL(const char* fileName) {
    if (FBassAac.loaded())
        return true;
    if (!FBassAac.open(BASSAAC_FOLDER().toStdString() + fileName))
        return false;
    FBassAacEntries = FBassAac.entries(kBassAacEntryPointNames);
    return true;
}

void UnloadBassAACDLL() {
    // The table is emptied before the code is released, so it never points into an unloaded
    // library.
    FBassAacEntries.fill(nullptr);
    FBassAac.close();
}

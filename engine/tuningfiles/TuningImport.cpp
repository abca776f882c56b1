#include "engine/tuningfiles/TuningImport.h"

#include "engine/sound/SoundManager.h"
#include "engine/sound/Tuning.h"
#include "engine/tuningfiles/TuningFile.h"

#include <cstring>

namespace
{

constexpr char const* kAnaMarkMessage = "Error in .TUN file";
constexpr char const* kScalaMessage = "Error in .SCL file";
constexpr char const* kOwnMessage = "Error in .VXT file";
constexpr char const* kUnknownMessage = "Unknown tuning file type (use .vxt, .scl or .tun)";
constexpr char const* kSaveMessage = "Could not save the tuning file";

// ASCII only: the process locale must not decide what a suffix is.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool HasSuffix(char const* path, char const* suffix)
{
    const std::size_t length = std::strlen(path);
    const std::size_t count = std::strlen(suffix);
    if (length < count)
        return false;
    char const* tail = path + (length - count);
    for (std::size_t i = 0; i < count; i++) {
        if (Lower(tail[i]) != suffix[i])
            return false;
    }
    return true;
}

TuningImportResult Failure(int status, char const* message)
{
    return TuningImportResult{status != 0 ? status : -1, message};
}

// A refused .scl or .tun file: the file kind's message with the reader's own
// reason after it, so that the user learns what to mend.
TuningImportResult ReaderFailure(int status, char const* message)
{
    TuningImportResult result = Failure(status, message);
    result.message = result.message + ": " + TuningFileStatusText(result.status);
    return result;
}

} // namespace

TuningFileKind TuningFileKindOf(char const* path)
{
    if (path == nullptr)
        return TuningFileKind::kUnknown;
    if (HasSuffix(path, ".vxt"))
        return TuningFileKind::kOwn;
    if (HasSuffix(path, ".scl"))
        return TuningFileKind::kScala;
    if (HasSuffix(path, ".tun"))
        return TuningFileKind::kAnaMark;
    return TuningFileKind::kUnknown;
}

TuningImportResult ImportTuningFile(SoundManager& manager, char const* path, char const* kbmPath)
{
    const TuningFileKind kind = TuningFileKindOf(path);
    switch (kind) {
    case TuningFileKind::kUnknown:
        return Failure(kTuningFileUnknownType, kUnknownMessage);
    case TuningFileKind::kOwn:
        if (manager.LoadTuning(path) != 0)
            return Failure(kTuningImportBadOwnFile, kOwnMessage);
        return {};
    case TuningFileKind::kScala:
    case TuningFileKind::kAnaMark:
        break;
    }
    char const* message = kind == TuningFileKind::kScala ? kScalaMessage : kAnaMarkMessage;
    MicroTuning read;
    const int status = kind == TuningFileKind::kScala ? LoadScalaTuning(path, kbmPath, read)
                                                      : LoadTuningFile(path, read);
    if (status != kTuningFileOK)
        return ReaderFailure(status, message);
    TuningDef definition;
    const int made = MakeTuningDef(read, definition);
    if (made != kTuningFileOK)
        return ReaderFailure(made, message);
    if (manager.SetTuning(&definition) != 0)
        return ReaderFailure(kTuningFileBadCount, message);
    return {};
}

TuningImportResult SaveOwnTuningFile(SoundManager& manager, char const* path)
{
    if (path == nullptr || manager.SaveTuning(path) != 0)
        return Failure(-1, kSaveMessage);
    return {};
}

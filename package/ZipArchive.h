#pragma once
// Zip reader over a byte range of a file: zziplib reads the range as a complete zip file
// through file hooks that translate its offsets and never read outside the range.
#include "package/Archive.h"

#include <atomic>
#include <zzip/plugin.h>
#include <zzip/zzip.h>

class zip_archive_stream : public archive_stream {
public:
    explicit zip_archive_stream(ZZIP_FILE* file);
    ~zip_archive_stream() override;
    int Read(void* buf, int n) override;

private:
    ZZIP_FILE* file;
};

class zip_archive : public archive {
public:
    zip_archive();
    ~zip_archive() override;
    zip_archive(const zip_archive&) = delete;
    zip_archive& operator=(const zip_archive&) = delete;

    bool SkipEntry(const archive_entry& entry) override;
    bool OpenSection(const char* path, int position, int size) override;
    bool Close() override;
    bool NextEntry(archive_entry* out) override;
    archive_stream* GetEntryStream() override;

    // zziplib's error code of the last OpenSection (0 when it succeeded).
    int GetOpenError() const { return openError; }
    // Number of zip readers open in the process (0 or 1).
    static int OpenCount();

private:
    ZZIP_DIR* dir = nullptr;
    int openError = 0;
    zzip_plugin_io_handlers io{};
    zip_archive_stream* stream = nullptr;
};

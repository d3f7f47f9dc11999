#pragma once
// Finds the three data sections of the installation executable from the 16-byte trailer at
// its end. One per run: the start-up builds it and reads the trailer, the engine and the tasks
// read the sections' positions and sizes (read-only after ReadTrailer, so no lock is needed).
//
// Trailer (little-endian, unsigned 32-bit): t0 (checked against the file size only), t1 start
// of section A, t2 start of section B, t3 start of section C; section C ends 16 bytes before
// the end of the file. The values are not compared with one another, so a size may come out
// negative: every reader treats a negative position or size as an empty section.
#include <cstdint>
#include <string>

class CPackageLocator {
public:
    explicit CPackageLocator(const std::string& installerPath);

    // Reads the trailer and sets the six section fields (also when the check then fails).
    // False when the file cannot be read, is shorter than the trailer, is too large for the
    // trailer's signed 32-bit fields, or holds a trailer value above the file size.
    bool ReadTrailer();
    // Makes section B empty (position and size 0); the engine calls it when the manifest could
    // not be unpacked. Always true.
    bool ClearArchiveSection();

    const std::string& GetInstallerPath() const { return m_installerPath; }

    // Section A: the zlib-compressed manifest.
    int32_t GetSectionAPosition() const { return m_sectionAPosition; }
    int32_t GetSectionASize() const { return m_sectionASize; }
    // Section B: the application archive (tar.gz or zip).
    int32_t GetSectionBPosition() const { return m_sectionBPosition; }
    int32_t GetSectionBSize() const { return m_sectionBSize; }
    // Section C: the tar.gz of the per-language documents.
    int32_t GetSectionCPosition() const { return m_sectionCPosition; }
    int32_t GetSectionCSize() const { return m_sectionCSize; }

    // True when a section with this position and size may be read: neither is negative.
    // (A section never reaches past the end of the file once the trailer check has passed.)
    static bool IsReadableSection(int32_t position, int32_t size) { return position >= 0 && size >= 0; }
    // True when all three sections are readable: the trailer's offsets come in order (t1 <= t2
    // <= t3 <= S - 16) and none reads negative. The trailer check itself does not compare the
    // offsets; the package refuses an installer whose sections do not fit together.
    bool SectionsFitTogether() const
    {
        return IsReadableSection(m_sectionAPosition, m_sectionASize) &&
               IsReadableSection(m_sectionBPosition, m_sectionBSize) &&
               IsReadableSection(m_sectionCPosition, m_sectionCSize);
    }

private:
    std::string m_installerPath;
    int32_t m_sectionAPosition = 0;
    int32_t m_sectionASize = 0;
    int32_t m_sectionBPosition = 0;
    int32_t m_sectionBSize = 0;
    int32_t m_sectionCPosition = 0;
    int32_t m_sectionCSize = 0;
};

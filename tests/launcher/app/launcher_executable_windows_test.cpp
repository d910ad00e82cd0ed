// moonvale-launcher.exe as a player gets it: a GUI program in one file that
// imports nothing but Windows' own DLLs, hardened and stripped, with its
// icon, version information and manifest, and one that never loads a DLL
// planted beside it. The stand-in game is built the same way.
// clang-format off
#define NOMINMAX
#include <windows.h>
// clang-format on

#include "support/child_process.hpp"
#include "support/scoped_environment.hpp"
#include "support/temporary_folder.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace moonvale {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path LAUNCHER = MOONVALE_LAUNCHER_EXE;
const std::filesystem::path GAME_STUB = MOONVALE_GAME_STUB_EXE;
const std::filesystem::path PROBE = MOONVALE_DLL_SEARCH_PROBE_EXE;
const std::filesystem::path PLANTED_DLL = MOONVALE_PLANTED_DLL;
const std::filesystem::path SETUP = MOONVALE_SETUP_EXE;

// The launcher mapped as an image without running any of it.
class MappedImage {
  public:
    // DONT_RESOLVE_DLL_REFERENCES lays the sections out at their relative addresses but loads no
    // imported DLLs and calls no entry point. A failed load leaves a null module, so a test has to
    // check get() before it uses headers(), at() or section_names().
    explicit MappedImage(const std::filesystem::path& file)
        : m_module(LoadLibraryExW(file.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES)) {}
    // The object owns one reference to the module; a copy would free it a second time.
    MappedImage(const MappedImage&) = delete;
    MappedImage& operator=(const MappedImage&) = delete;
    ~MappedImage() {
        if (m_module != nullptr) {
            FreeLibrary(m_module);
        }
    }
    [[nodiscard]] HMODULE get() const { return m_module; }
    // An RVA counts from the image base, which is what the module handle is. An offset into the
    // file on disk would not work here.
    [[nodiscard]] const BYTE* at(DWORD rva) const { return reinterpret_cast<const BYTE*>(m_module) + rva; }
    // e_lfanew in the DOS header gives the offset of the NT headers. The cast assumes a mapped
    // 64-bit image.
    [[nodiscard]] const IMAGE_NT_HEADERS64* headers() const {
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(m_module);
        return reinterpret_cast<const IMAGE_NT_HEADERS64*>(at(static_cast<DWORD>(dos->e_lfanew)));
    }
    [[nodiscard]] std::vector<std::string> section_names() const {
        std::vector<std::string> names;
        // The section table follows the optional header directly. The start is computed from the
        // size recorded in the file header, not from the size of the struct.
        const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
            reinterpret_cast<const BYTE*>(&headers()->OptionalHeader) +
            headers()->FileHeader.SizeOfOptionalHeader);
        for (WORD i = 0; i < headers()->FileHeader.NumberOfSections; ++i, ++section) {
            const auto* name = reinterpret_cast<const char*>(section->Name);
            // A name of the full eight characters has no terminating zero, so the length is
            // bounded by the field's size.
            names.emplace_back(name, strnlen(name, IMAGE_SIZEOF_SHORT_NAME));
        }
        return names;
    }
    // Finds a resource by number and returns a view straight into the mapping, with nothing
    // copied. The view is valid no longer than this MappedImage, and is empty when the resource
    // does not exist.
    [[nodiscard]] std::string_view resource(WORD id, WORD type) const {
        HRSRC found = FindResourceW(m_module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
        if (found == nullptr) {
            return {};
        }
        const void* data = LockResource(LoadResource(m_module, found));
        return {static_cast<const char*>(data), SizeofResource(m_module, found)};
    }

  private:
    HMODULE m_module;
};

// DLL names compare without regard to case on Windows, so they are lowered before a search.
std::wstring lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, in which the callers' searches find nothing and fail.
std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The image of an icon group (RT_GROUP_ICON) that fits size x size best.
std::string_view icon_image(const MappedImage& image, WORD group_id, int size) {
    const std::string_view group = image.resource(group_id, 14);
    if (group.empty()) {
        return {};
    }
    // The lookup yields the identifier of the best entry, not its image, so a second resource has
    // to be fetched under that identifier. The const_cast is there because the parameter is not
    // const.
    const int id = LookupIconIdFromDirectoryEx(reinterpret_cast<PBYTE>(const_cast<char*>(group.data())), TRUE,
                                               size, size, LR_DEFAULTCOLOR);
    return image.resource(static_cast<WORD>(id), 3); // RT_ICON
}

// One text of a program's version information (US English, Unicode).
std::wstring version_text(const std::filesystem::path& program, const wchar_t* name) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    std::vector<BYTE> version(size);
    wchar_t* value = nullptr;
    UINT length = 0;
    // For ProductName the path becomes \StringFileInfo\040904b0\ProductName.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (size == 0 || !GetFileVersionInfoW(program.c_str(), 0, size, version.data()) ||
        !VerQueryValueW(version.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) {
        return L"(missing)";
    }
    // value points into the local version buffer; returning a wstring copies the text before the
    // buffer goes away.
    return value;
}

class ShippedProgram : public ::testing::TestWithParam<std::filesystem::path> {};

// The index follows the order of the values, so the two must change together. A full test name
// reads LauncherExecutable/ShippedProgram.ImportsOnlyWindowsOwnDlls/Launcher.
INSTANTIATE_TEST_SUITE_P(LauncherExecutable, ShippedProgram, ::testing::Values(LAUNCHER, GAME_STUB),
                         [](const auto& program) { return program.index == 0 ? "Launcher" : "GameStub"; });

// Address-space layout randomisation with 64-bit entropy (which needs the
// relocations), no execution of data pages, terminal-server aware, no symbols
// or debug sections, and no time stamp that would make two builds differ.
TEST_P(ShippedProgram, HardenedStrippedAndWithoutTimeStamp) {
    const MappedImage image(GetParam());
    // An assertion, not an expectation: the next line would read through a null module.
    ASSERT_NE(image.get(), nullptr);
    const IMAGE_NT_HEADERS64& headers = *image.headers();
    const WORD flags = headers.OptionalHeader.DllCharacteristics;
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA);
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE);
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT);
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE);
    EXPECT_FALSE(headers.FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED);
    // The flags merely permit the image to be moved; the loader also needs a relocation table that
    // is not empty to do it.
    EXPECT_GT(headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size, 0u);

    EXPECT_EQ(headers.FileHeader.PointerToSymbolTable, 0u) << "symbols left in";
    EXPECT_EQ(headers.FileHeader.NumberOfSymbols, 0u) << "symbols left in";
    for (const std::string& name : image.section_names()) {
        // A section name too long for eight bytes, such as .debug_info, is stored in the header as
        // a slash and an offset into the string table, so both forms are looked for.
        EXPECT_FALSE(name.starts_with(".debug") || name.starts_with("/")) << "section " << name;
    }
    EXPECT_EQ(headers.FileHeader.TimeDateStamp, 0u);
}

// The stack protector's and the fortified functions' failure path (both in
// GCC's libssp) is linked in, statically: the program carries its messages.
TEST_P(ShippedProgram, CarriesTheStackProtectorRuntime) {
    const std::string bytes = file_bytes(GetParam());
    EXPECT_NE(bytes.find("*** stack smashing detected ***"), std::string::npos);
    EXPECT_NE(bytes.find("*** buffer overflow detected ***"), std::string::npos);
}

TEST(LauncherExecutable, IsAGuiProgram) {
    const MappedImage image(LAUNCHER);
    ASSERT_NE(image.get(), nullptr);
    // For this subsystem Windows opens no console window at start.
    EXPECT_EQ(image.headers()->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

TEST_P(ShippedProgram, ImportsOnlyWindowsOwnDlls) {
    const MappedImage image(GetParam());
    ASSERT_NE(image.get(), nullptr);

    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    // On success the returned length leaves out the terminating zero, so the path is built from
    // exactly that many characters.
    const std::filesystem::path system_folder(std::wstring(system, length));
    const IMAGE_DATA_DIRECTORY& imports =
        image.headers()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // Address zero means there is no import table; walking on would read the DOS header as import
    // entries.
    ASSERT_NE(imports.VirtualAddress, 0u);
    std::vector<std::string> names;
    // The table has no count: an entry with a zero Name ends it. The limit of 100 stops the walk
    // if that end never comes.
    for (const auto* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image.at(imports.VirtualAddress));
         entry->Name != 0 && names.size() < 100; ++entry) {
        names.emplace_back(reinterpret_cast<const char*>(image.at(entry->Name)));
    }
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        const std::wstring wide(name.begin(), name.end());
        EXPECT_TRUE(std::filesystem::exists(system_folder / wide)) << name << " is not a DLL of Windows";
        // This second check catches names such as libstdc++-6.dll even where a copy lies in the
        // system folder.
        EXPECT_EQ(lower(wide).find(L"lib"), std::wstring::npos)
            << name << " is a runtime DLL of the compiler";
    }
}

TEST(LauncherExecutable, IconOfFourSizesVersionAndManifest) {
    const MappedImage image(LAUNCHER);
    ASSERT_NE(image.get(), nullptr);
    const std::string_view group = image.resource(1, 14); // RT_GROUP_ICON
    // An icon group has a 6-byte header and 14 bytes for each image, so four images make 62 bytes.
    ASSERT_EQ(group.size(), 6u + 4u * 14u) << "a directory of four images";
    for (const int size : {16, 32, 48, 256}) {
        const std::string_view bits = icon_image(image, 1, size);
        ASSERT_FALSE(bits.empty()) << size;
        EXPECT_TRUE(bits.starts_with("\x89PNG")) << size;
        HICON icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(bits.data())),
                                              static_cast<DWORD>(bits.size()), TRUE, 0x00030000, size, size,
                                              LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        // An icon without colour has no colour bitmap, and the mask is measured instead.
        GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        // GetIconInfo creates new bitmaps that belong to the caller, so they are deleted
        // separately from the icon.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }

    const std::string_view manifest = image.resource(1, 24); // RT_MANIFEST
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string_view::npos);
    for (const char* windows :
         {"35138b9a-5d96-4fbd-8e2d-a2440225f93a", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"}) {
        EXPECT_NE(manifest.find(windows), std::string_view::npos) << windows;
    }

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(LAUNCHER.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> version(size);
    ASSERT_TRUE(GetFileVersionInfoW(LAUNCHER.c_str(), 0, size, version.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    // The root path gives the fixed, numeric block; the pointer leads into version, which must
    // stay alive while it is read.
    ASSERT_TRUE(VerQueryValueW(version.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), MOONVALE_LAUNCHER_BUILD) << "the build number";
    EXPECT_EQ(version_text(LAUNCHER, L"ProductName"), L"Moonvale Duels");
    EXPECT_EQ(version_text(LAUNCHER, L"LegalCopyright"), L"Copyright \u00a9 2026 Quorl");
}

// The installer that scripts/build-windows makes beside the launcher shows
// the launcher's own icon images at the same four sizes (NSIS keeps its icon
// group under the identifier 103) and carries the same copyright.
TEST(LauncherInstaller, ShowsTheLauncherIconAndCopyright) {
    const MappedImage setup(SETUP);
    ASSERT_NE(setup.get(), nullptr) << SETUP << " is missing: scripts/build-windows makes it";
    // Both mappings stay open through the loop because the compared views point into them. The
    // installer is read through resource() alone, so the 64-bit layout in headers() does not
    // matter for it.
    const MappedImage launcher(LAUNCHER);
    ASSERT_NE(launcher.get(), nullptr);
    EXPECT_EQ(setup.resource(103, 14).size(), 6u + 4u * 14u) << "a directory of four images";
    for (const int size : {16, 32, 48, 256}) {
        const std::string_view bits = icon_image(setup, 103, size);
        ASSERT_FALSE(bits.empty()) << size;
        // Compares the contents byte for byte, so an image that was re-encoded would fail even if
        // it looked the same.
        EXPECT_EQ(bits, icon_image(launcher, 1, size)) << "the image of " << size << " px";
    }
    // The launcher's own text is pinned by IconOfFourSizesVersionAndManifest, so here it is enough
    // that the two agree.
    EXPECT_EQ(version_text(SETUP, L"LegalCopyright"), version_text(LAUNCHER, L"LegalCopyright"));
    EXPECT_EQ(version_text(SETUP, L"CompanyName"), L"Quorl");
}

// A downloads folder holding the program and a dwmapi.dll of someone else's.
// Wine, like Windows for DLLs it knows, otherwise prefers its own copy: the
// load order "native first" makes the planted file a real candidate.
class PlantedDll : public ::testing::Test {
  protected:
    // The planted DLL is renamed to dwmapi.dll, since the loader searches by file name. The copies
    // are made anew before each test, so no marker is left over from another one.
    void SetUp() override {
        std::filesystem::copy_file(PLANTED_DLL, downloads.path() / "dwmapi.dll");
        std::filesystem::copy_file(PROBE, downloads.path() / "probe.exe");
        std::filesystem::copy_file(LAUNCHER, downloads.path() / "moonvale-launcher.exe");
    }
    [[nodiscard]] bool planted_dll_loaded() const {
        return std::filesystem::exists(downloads.path() / "planted-dll-loaded");
    }

    testing::TemporaryFolder downloads;
    // In Wine's syntax "n,b" tries the native file before the built-in one, while an empty value
    // or "d" disables a module. Turning off mscoree and mshtml keeps Wine from offering to install
    // Mono and Gecko.
    testing::ScopedEnvironment overrides{"WINEDLLOVERRIDES",
                                         "mscoree,mshtml=;dwmapi=n,b;winemenubuilder.exe=d"};
};

// The plain run is the control: it proves that the planted file can be loaded in this setup.
// Without it, a missing marker after the hardened run would prove nothing.
TEST_F(PlantedDll, PlainProgramLoadsItButTheHardenedOneDoesNot) {
    const testing::ChildOptions options{.working_folder = downloads.path()};
    EXPECT_EQ(testing::run_process(downloads.path() / "probe.exe", {}, options).exit_code, 0);
    ASSERT_TRUE(planted_dll_loaded()) << "without hardening the planted DLL is found first";
    // The marker of the first run must go, or the last check would see it and blame the hardened
    // run.
    std::filesystem::remove(downloads.path() / "planted-dll-loaded");
    EXPECT_EQ(testing::run_process(downloads.path() / "probe.exe", {"--hardened"}, options).exit_code, 0);
    EXPECT_FALSE(planted_dll_loaded());
}

TEST_F(PlantedDll, LauncherOpensItsWindowWithoutLoadingIt) {
    const testing::ChildOptions options{.working_folder = downloads.path()};
    const auto run =
        testing::run_process(downloads.path() / "moonvale-launcher.exe", {"--preview"}, options, 120s);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The picture shows that the launcher got as far as drawing; a program that quit early would
    // leave no marker either. Its path is relative to the working folder set above.
    EXPECT_TRUE(std::filesystem::exists(downloads.path() / "target" / "launcher.png"))
        << "the window was drawn";
    EXPECT_FALSE(planted_dll_loaded());
}

} // namespace
} // namespace moonvale

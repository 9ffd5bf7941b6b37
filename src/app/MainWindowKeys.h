#pragma once

#include <QString>

#include <array>
#include <cstddef>

// The keys of the main window mdiMain's menu entries, command toolbar buttons, their drop-down
// entries and status bar panels. Each enumerator is spelled as the window's object of that name,
// so a key that does not exist does not compile; keyName() gives the object name back.
// Each list is written once and expands to both the enumerators and the names, so they cannot drift.

// The lists keep as many keys to a line as fit, which the formatter would stack.
// clang-format off
// Menu entries and menu titles, in the order of the menu bar.
#define FERRO_MAIN_MENUS(X) \
    X(mnuFile) X(mnuFileOpenATF) X(mnuFileOpenDatabase) X(mnuFileClose) X(mnuFileConvertData) \
    X(mnuFileConvertDB1) X(mnuFileConvertDB2) X(mnuFileConvertDB3) X(mnuFileDataLink) X(mnuFileSaveAs) \
    X(mnuFilePrint) X(mnuFilePreferences) X(mnuFileExit) X(mnuRFLink) X(mnuRFLinkConnect) \
    X(mnuRFLinkDisconnect) X(mnuRFLinkProperties) X(mnuHelp) X(mnuHelpAboutATF) X(mnuHelpAbout)

// The buttons and separators of the command toolbar tlbCmdBtn, in the toolbar's order.
#define FERRO_MAIN_BUTTONS(X) \
    X(OpenFile) X(Bar1) X(ConnectRF) X(DisconnectRF) X(Bar2) X(Convert) X(DataLink) X(Bar3) X(SaveAs) \
    X(Print) X(Bar4) X(Add) X(Edit) X(Delete) X(Find) X(Sort) X(Bar5) X(Setting) X(Start) X(Stop) X(Bar6) \
    X(Exit)

// clang-format on

// The drop-down entries of the toolbar buttons OpenFile and Convert.
#define FERRO_MAIN_BUTTON_ENTRIES(X) X(ATF) X(Database) X(ConvertDB1) X(ConvertDB2) X(ConvertDB3)

// The status bar panels of staRFLink.
#define FERRO_MAIN_PANELS(X) X(Receive) X(Send) X(LocalPort)

#define FERRO_KEY_ENUMERATOR(name) name,
#define FERRO_KEY_COUNT(name) +1
#define FERRO_KEY_NAME(name) #name,

enum class Menu { FERRO_MAIN_MENUS(FERRO_KEY_ENUMERATOR) };
enum class Button { FERRO_MAIN_BUTTONS(FERRO_KEY_ENUMERATOR) };
enum class ButtonEntry { FERRO_MAIN_BUTTON_ENTRIES(FERRO_KEY_ENUMERATOR) };
enum class Panel { FERRO_MAIN_PANELS(FERRO_KEY_ENUMERATOR) };

namespace MainWindowKeys {

constexpr std::size_t MenuCount = 0 FERRO_MAIN_MENUS(FERRO_KEY_COUNT);
constexpr std::size_t ButtonCount = 0 FERRO_MAIN_BUTTONS(FERRO_KEY_COUNT);
constexpr std::size_t ButtonEntryCount = 0 FERRO_MAIN_BUTTON_ENTRIES(FERRO_KEY_COUNT);
constexpr std::size_t PanelCount = 0 FERRO_MAIN_PANELS(FERRO_KEY_COUNT);

inline constexpr std::array<const char*, MenuCount> MenuNames = {FERRO_MAIN_MENUS(FERRO_KEY_NAME)};
inline constexpr std::array<const char*, ButtonCount> ButtonNames = {FERRO_MAIN_BUTTONS(FERRO_KEY_NAME)};
inline constexpr std::array<const char*, ButtonEntryCount> ButtonEntryNames = {
    FERRO_MAIN_BUTTON_ENTRIES(FERRO_KEY_NAME)};
inline constexpr std::array<const char*, PanelCount> PanelNames = {FERRO_MAIN_PANELS(FERRO_KEY_NAME)};

// Every key of a kind, in the window's order.
template <typename Key, std::size_t N>
constexpr std::array<Key, N> every()
{
    std::array<Key, N> keys{};
    for (std::size_t i = 0; i < N; ++i)
        keys[i] = Key(i);
    return keys;
}

} // namespace MainWindowKeys

#undef FERRO_KEY_ENUMERATOR
#undef FERRO_KEY_COUNT
#undef FERRO_KEY_NAME

inline constexpr auto AllMenus = MainWindowKeys::every<Menu, MainWindowKeys::MenuCount>();
inline constexpr auto AllButtons = MainWindowKeys::every<Button, MainWindowKeys::ButtonCount>();
inline constexpr auto AllButtonEntries = MainWindowKeys::every<ButtonEntry, MainWindowKeys::ButtonEntryCount>();
inline constexpr auto AllPanels = MainWindowKeys::every<Panel, MainWindowKeys::PanelCount>();

// The object name of a key, as the window and the error log spell it.
inline QString keyName(Menu key)
{
    return QString::fromLatin1(MainWindowKeys::MenuNames[std::size_t(key)]);
}
inline QString keyName(Button key)
{
    return QString::fromLatin1(MainWindowKeys::ButtonNames[std::size_t(key)]);
}
inline QString keyName(ButtonEntry key)
{
    return QString::fromLatin1(MainWindowKeys::ButtonEntryNames[std::size_t(key)]);
}
inline QString keyName(Panel key)
{
    return QString::fromLatin1(MainWindowKeys::PanelNames[std::size_t(key)]);
}

// The control arrays of the lookups 1..3: the Convert Data entry and the Convert button's entry.
constexpr Menu convertMenu(int lookup)
{
    return Menu(int(Menu::mnuFileConvertDB1) + lookup - 1);
}
constexpr ButtonEntry convertEntry(int lookup)
{
    return ButtonEntry(int(ButtonEntry::ConvertDB1) + lookup - 1);
}
static_assert(convertMenu(3) == Menu::mnuFileConvertDB3 && convertEntry(3) == ButtonEntry::ConvertDB3);

// The toolbar button whose drop-down holds an entry.
constexpr Button ownerOf(ButtonEntry entry)
{
    return entry == ButtonEntry::ATF || entry == ButtonEntry::Database ? Button::OpenFile : Button::Convert;
}

// A separator of the command toolbar.
constexpr bool isBar(Button key)
{
    switch (key) {
    case Button::Bar1:
    case Button::Bar2:
    case Button::Bar3:
    case Button::Bar4:
    case Button::Bar5:
    case Button::Bar6:
        return true;
    default:
        return false;
    }
}

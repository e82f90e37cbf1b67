// Chooses the user-interface language, installs the locale with the program's
// two message catalogues, offers the installed languages in a menu and keeps
// the choice in the settings file. Identifiers use the wxWidgets 2.8 numbering
// of app/language_table.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/string.h>

class wxWindow;

// Menu ids of the Language submenu: entry i is kLanguageMenuFirstId + i.
constexpr int kLanguageMenuFirstId = 32001;
constexpr int kLanguageMenuLastId = 32231;

class CLanguageSelector {
public:
    struct Entry {
        int id;                 // 2.8 identifier
        std::string canonical;  // catalogue folder name
    };

    // `baseDir` is the folder holding res/ (the working directory by default).
    explicit CLanguageSelector(const wxString& baseDir = wxString());
    ~CLanguageSelector();
    CLanguageSelector(const CLanguageSelector&) = delete;
    CLanguageSelector& operator=(const CLanguageSelector&) = delete;

    // Start-up selection: the stored language when PELNIX_LANGUAGE is set,
    // else the desktop's; falls back to the desktop's language, then English.
    void SelectAtStartup();
    // Installs the current language; true on success (English always).
    bool Install();
    // Builds the language table and a new Language submenu (the caller
    // attaches it; an earlier menu not attached anywhere is deleted).
    wxMenu* BuildMenu();
    // Installs `id` (keeping the previous language when that fails), stores it
    // when the settings file is writable and checks its menu item. True when
    // the choice was stored.
    bool SetLanguage(int id);
    // Handles a pick in the Language menu: asks for a restart and, on Yes,
    // applies it and destroys `mainWindow` so that the program starts again.
    // When the choice cannot be stored it says so and does not restart.
    void OnLanguageChoice(wxWindow* mainWindow);

    // The installed locale's canonical name; empty when none was initialised.
    wxString GetCanonicalName() const;
    int GetCurrentLanguage() const { return m_current; }
    void SetCurrentLanguage(int id) { m_current = id; }
    const std::vector<Entry>& GetLanguages() const { return m_languages; }
    wxMenu* GetMenu() const { return m_menu; }

    // The desktop's language as a 2.8 identifier (0 when the table has none).
    static int DesktopLanguage();
    // True when both catalogue files of `canonical` exist.
    bool HasCatalogues(const std::string& canonical) const;
    // Path of the settings file the language is kept in.
    wxString SettingsPath() const;

    // Builds the offered languages: English first, then every table language
    // whose two catalogue files exist, each canonical name once.
    const std::vector<Entry>& BuildLanguageTable();

    // The question asked before a language change takes effect; returns true
    // for Yes. Replaceable by tests.
    bool (*m_askRestart)(wxWindow* parent) = nullptr;

private:
    wxString DescriptionOf(int id) const;
    // Puts the menu's mark on the running language.
    void CheckCurrentItem();

    wxString m_baseDir;
    std::vector<Entry> m_languages;
    wxMenu* m_menu = nullptr;
    std::unique_ptr<wxLocale> m_locale;
    int m_current = 0;
};

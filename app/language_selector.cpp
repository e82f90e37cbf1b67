// Language choice and locale installation.
#include "app/language_selector.h"

#include <clocale>
#include <cstdlib>
#include <strings.h>
#include <unistd.h>

#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/translation.h>
#include <wx/window.h>

#include "app/catalogue_check.h"
#include "ui/message_box.h"
#include "app/format_text.h"
#include "app/language_table.h"
#include "ui/trace.h"
#include "protocol/ini_file.h"
#include "protocol/paths.h"

using px::app::FindWx28Language;
using px::app::Wx28Language;

namespace {

constexpr const char* kCatalogues[] = {"Pelnix", "Rori_VED"};

// Whether the C library accepts `name` as a locale; the process locale is
// restored afterwards.
bool CLibraryAccepts(const std::string& name) {
    if (name.empty())
        return false;
    const char* current = setlocale(LC_ALL, nullptr);
    std::string saved = current ? current : "C";
    bool ok = setlocale(LC_ALL, name.c_str()) != nullptr;
    if (!ok) {
        // Most systems only have the UTF-8 variants installed.
        ok = setlocale(LC_ALL, (name + ".UTF-8").c_str()) != nullptr;
    }
    setlocale(LC_ALL, saved.c_str());
    return ok;
}

bool DefaultAskRestart(wxWindow* parent) {
    return ShowMessageBox(_("You need to restart the application to make the changes "
                            "effective. Do you want to restart it now?"),
                          _("Message"), wxYES_NO | wxICON_QUESTION, parent) == wxYES;
}

}  // namespace

CLanguageSelector::CLanguageSelector(const wxString& baseDir)
    : m_askRestart(&DefaultAskRestart), m_baseDir(baseDir.empty() ? wxGetCwd() : baseDir) {}

CLanguageSelector::~CLanguageSelector() {
    // A menu attached to a menu bar belongs to it.
    if (m_menu && !m_menu->GetParent() && !m_menu->IsAttached())
        delete m_menu;
}

wxString CLanguageSelector::SettingsPath() const {
    return wxString::FromUTF8(px::DataFileForReading(m_baseDir.utf8_string(), "Pelnix.ini"));
}

bool CLanguageSelector::HasCatalogues(const std::string& canonical) const {
    if (canonical.empty())
        return false;
    for (const char* domain : kCatalogues) {
        wxString path =
            m_baseDir + "/res/Lang/" + wxString::FromUTF8(canonical) + "/" + domain + ".mo";
        if (!wxFileExists(path))
            return false;
    }
    return true;
}

int CLanguageSelector::DesktopLanguage() {
    int sys = wxLocale::GetSystemLanguage();
    if (const Wx28Language* e = px::app::FindWx28LanguageByWxId(sys))
        return e->id28;
    if (const wxLanguageInfo* info = wxLocale::GetLanguageInfo(sys)) {
        if (const Wx28Language* e =
                px::app::FindWx28LanguageByCanonical(info->CanonicalName.ToStdString()))
            return e->id28;
    }
    return 0;
}

bool CLanguageSelector::Install() {
    m_locale.reset();
    m_locale = std::make_unique<wxLocale>();

    int lang = m_current == 0 ? DesktopLanguage() : m_current;
    const Wx28Language* entry = FindWx28Language(lang);
    // Unknown identifiers (and a desktop language outside the table) cannot
    // be installed; the caller falls back.
    if (!entry || !*entry->canonical)
        return false;

    std::string canonical = entry->canonical;
    if (entry->id28 == px::app::kLanguageEnglish || canonical.find("en") != std::string::npos)
        return true;  // English runs without catalogues

    // Norwegian (Bokmal) runs on the English locale with its own catalogues.
    const Wx28Language* localeEntry = entry;
    if (entry->id28 == px::app::kLanguageNorwegianBokmal)
        localeEntry = FindWx28Language(px::app::kLanguageEnglish);

    if (!HasCatalogues(canonical))
        return false;

    wxLocale::AddCatalogLookupPathPrefix(m_baseDir + "/res/Lang/");
    {
        // The toolkit warns in a message box when the C library lacks the
        // locale; that case is this function's result instead.
        wxLogNull quiet;
        m_locale->Init(localeEntry->wxId, wxLOCALE_DONT_LOAD_DEFAULT);
    }
    if (wxTranslations* t = wxTranslations::Get()) {
        // Catalogues are filed under the canonical names of the language
        // table, whatever this toolkit version calls the language.
        t->SetLanguage(wxString::FromUTF8(canonical));
        // The toolkit's own texts (the wizard's buttons, stock buttons,
        // standard dialogs) come from its catalogue in the system's locale
        // folders; without it they stay English.
        if (!t->AddStdCatalog())
            wxLogTrace(px::app::kTraceApp, "no toolkit catalogue for %s", canonical);
        for (const char* domain : kCatalogues) {
            // The toolkit's loader trusts the counts and offsets inside the
            // file: a damaged catalogue is skipped with the loader's warning.
            std::string damaged = px::app::FirstDamagedCatalogue(
                (m_baseDir + "/res/Lang").utf8_string(), canonical, domain);
            if (!damaged.empty()) {
                wxLogWarning(px::app::TranslatedFormat(_("'%s' is not a valid message catalog."),
                                                       "'%s' is not a valid message catalog."),
                             wxString::FromUTF8(damaged));
                continue;
            }
            t->AddCatalog(domain);
        }
    }
    bool ok = CLibraryAccepts(canonical) || CLibraryAccepts(canonical.substr(0, 2));
    wxLogTrace(px::app::kTraceApp, "language %d (%s): %s", entry->id28, canonical,
               ok ? "installed" : "no C library locale");
    return ok;
}

void CLanguageSelector::SelectAtStartup() {
    if (getenv("PELNIX_LANGUAGE")) {
        px::IniFile ini;
        if (ini.Load(SettingsPath().ToStdString()) && ini.Has("Info", "LanguageId"))
            m_current = static_cast<int>(ini.GetInt("Info", "LanguageId", m_current));
    }
    if (Install())
        return;
    m_current = DesktopLanguage();
    if (Install())
        return;
    m_current = px::app::kLanguageEnglish;
    // Nothing more is installed: the texts stay English.
    m_locale.reset();
    m_locale = std::make_unique<wxLocale>();
}

const std::vector<CLanguageSelector::Entry>& CLanguageSelector::BuildLanguageTable() {
    m_languages.clear();
    const Wx28Language* english = FindWx28Language(px::app::kLanguageEnglish);
    m_languages.push_back({english->id28, english->canonical});
    for (int id = 2; id <= px::app::kLastLanguage; ++id) {
        const Wx28Language* e = FindWx28Language(id);
        if (!e || !*e->canonical)
            continue;
        bool duplicate = false;
        for (const Entry& have : m_languages) {
            if (strcasecmp(have.canonical.c_str(), e->canonical) == 0)
                duplicate = true;
        }
        if (!duplicate && HasCatalogues(e->canonical))
            m_languages.push_back({id, e->canonical});
    }
    return m_languages;
}

wxString CLanguageSelector::DescriptionOf(int id) const {
    const Wx28Language* e = FindWx28Language(id);
    return e ? wxString::FromUTF8(e->description) : wxString();
}

wxMenu* CLanguageSelector::BuildMenu() {
    if (m_menu && !m_menu->GetParent() && !m_menu->IsAttached())
        delete m_menu;
    m_menu = nullptr;
    BuildLanguageTable();
    m_menu = new wxMenu;
    wxString current = DescriptionOf(m_current);
    for (size_t i = 0; i < m_languages.size(); ++i) {
        wxString label = DescriptionOf(m_languages[i].id);
        if (label.empty())
            continue;
        wxMenuItem* item =
            m_menu->AppendRadioItem(kLanguageMenuFirstId + static_cast<int>(i), label, wxString());
        if (label == current)
            item->Check(true);
    }
    return m_menu;
}

bool CLanguageSelector::SetLanguage(int id) {
    int previous = m_current;
    m_current = id;
    if (!Install()) {
        m_current = previous;
        Install();
    }
    std::string path = px::DataFileForWriting(m_baseDir.utf8_string(), "Pelnix.ini");
    bool stored = false;
    // Only an existing settings file takes the choice; IniFile::Save refuses
    // a file made read-only and writes a linked one through its link.
    px::IniFile ini;
    if (px::IsWritableRegularFile(path) && ini.Load(path)) {
        ini.SetInt("Info", "LanguageId", m_current);
        stored = ini.Save(path);
    }
    wxLogTrace(px::app::kTraceApp, "language %d %s", m_current,
               stored ? "stored" : "not stored: the settings file cannot be written");
    CheckCurrentItem();
    return stored;
}

void CLanguageSelector::CheckCurrentItem() {
    if (!m_menu)
        return;
    wxString current = DescriptionOf(m_current);
    for (wxMenuItem* item : m_menu->GetMenuItems()) {
        if (item->GetItemLabelText() == current)
            item->Check(true);
    }
}

void CLanguageSelector::OnLanguageChoice(wxWindow* mainWindow) {
    if (!m_menu)
        return;
    const Entry* chosen = nullptr;
    for (wxMenuItem* item : m_menu->GetMenuItems()) {
        if (!item->IsChecked())
            continue;
        for (const Entry& e : m_languages) {
            if (DescriptionOf(e.id) == item->GetItemLabelText()) {
                chosen = &e;
                break;
            }
        }
        break;
    }
    if (!chosen)
        return;
    if (!m_askRestart || !m_askRestart(mainWindow)) {
        // The radio group already moved to the picked item: put the mark
        // back on the running language.
        CheckCurrentItem();
        return;
    }
    const int previous = m_current;
    if (!SetLanguage(chosen->id)) {
        // A restart would only come back in the old language.
        m_current = previous;
        Install();
        CheckCurrentItem();
        ShowMessageBox(_("The language setting could not be saved: res/Pelnix.ini cannot be "
                         "written. The language stays as it is."),
                       _("Message"), wxOK | wxICON_WARNING, mainWindow);
        return;
    }
    setenv("Restart", "1", 1);
    wxLogTrace(px::app::kTraceApp, "language %d chosen, restarting", chosen->id);
    if (mainWindow)
        mainWindow->Destroy();
}

wxString CLanguageSelector::GetCanonicalName() const {
    if (!m_locale)
        return wxString();
    return m_locale->GetCanonicalName();
}

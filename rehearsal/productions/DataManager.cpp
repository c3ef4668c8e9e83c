/*
 * Keeps the lists of productions and jobs and the current production's model in step with the
 * settings and the working XML file. Every public method takes m_lock itself, while the private
 * helpers it calls (SaveProductionsList, SetXmlFilenamesFromOriginalProductionName,
 * WriteProductionFile, EditProductionFile) expect it to be held already; std::mutex is not
 * recursive, so a helper must not call a locking method. A change is made to the model first and
 * then to the file, either by editing the file's elements in place through EditProductionFile or
 * by rewriting the whole file from the model. The file names come from the original name, so a
 * renamed production keeps its files.
 */
#include "rehearsal/productions/DataManager.h"

#include "foundation/ErrorLog.h"
#include "foundation/XML.h"
#include "net/ServerOperations.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/productions/ProductionDocument.h"
#include "storage/BaseFile.h"

#include <algorithm>

using namespace Orvex;

namespace {

// The text stored for boolean attributes and backstage role values.
const wchar_t* YesNo(bool yes) { return yes ? L"yes" : L"no"; }

// The "Character" element of a person's "Characters" whose text is `character`.
XMLTag* AssignmentElement(XMLTag& person, const String& character)
{
    // Null when the person has no "Characters" element or none of its children has this text.
    XMLTag* characters = person.FindNestedTag(L"Characters");
    return characters ? characters->FindNestedTagOnValue(character) : nullptr;
}

// Attributes are read by position: a person's address is the second, an assignment's
// principal and understudy flags the first and second. An element an older writer left
// short gets the attributes before the one set, so that positions keep their meaning.
void SetEmailAttribute(XMLTag& person, const String& email)
{
    // Position 1 holds the address; with fewer than two attributes a new "Email" attribute is
    // added at the end instead.
    if (person.GetAttrCount() >= 2)
        person.SetAttrValue(1, email);
    else
        person.AddAttr(L"Email", email);
}

// Pads to two attributes before setting by position: an element with none first gets
// Principal="no" and Understudy="no", then both values are overwritten.
void SetAssignmentFlags(XMLTag& assignment, bool principal, bool understudy)
{
    // The checks run one after the other, so an element with one attribute gets only "Understudy".
    if (assignment.GetAttrCount() < 1)
        assignment.AddAttr(L"Principal", L"no");
    if (assignment.GetAttrCount() < 2)
        assignment.AddAttr(L"Understudy", L"no");
    assignment.SetAttrValue(0, YesNo(principal));
    assignment.SetAttrValue(1, YesNo(understudy));
}

} // namespace

DataManager::DataManager(AppServices& app)
    : m_app(app)
    , m_progress(app.AppSettings())
{
}

DataManager::~DataManager() = default;

// Keeps ASCII letters and digits and drops everything else, e.g. "Romeo & Juliet 2" gives
// "RomeoJuliet2"; accented letters are dropped as well.
String DataManager::CompressName(const String& name)
{
    String stem;
    for (unsigned long at = 0; at < name.Len(); ++at) {
        const wchar_t c = name[at];
        if ((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'))
            stem << c;
    }
    return stem;
}

String DataManager::CurrentNameOfEntry(const String& entry)
{
    // Splits at the first "+", so "Hamlet II+Hamlet" gives "Hamlet II".
    const long plus = entry.Find(L"+");
    return plus < 0 ? entry : entry.Left(static_cast<unsigned long>(plus));
}

String DataManager::OriginalNameOfEntry(const String& entry)
{
    // The text after the first "+"; for "Hamlet II+Hamlet" that is "Hamlet".
    const long plus = entry.Find(L"+");
    return plus < 0 ? entry : entry.Mid(static_cast<unsigned long>(plus) + 1);
}

String DataManager::JobNameOfEntry(const String& entry)
{
    // For "Tour PC: 12 34" this gives "Tour"; an entry without " PC: " is returned whole.
    const long at = entry.Find(L" PC: ");
    return at < 0 ? entry : entry.Left(static_cast<unsigned long>(at));
}

String DataManager::InUserData(const String& name) const
{
    // Paths are joined with the platform's separator and nothing is created on disk.
    return m_app.AppSettings().UserDataDir() + BaseFile::GetDirSeparator() + name;
}

// Lists.

void DataManager::EnsureProductionsList()
{
    // The lock is taken only to store the list, so the server call below runs without it.
    Settings& settings = m_app.AppSettings();
    VArray<String> list = settings.List(kProductionsListName);
    // The server is asked only when the settings hold no list; on failure the error is logged and
    // whatever `list` then holds is kept.
    if (list.IsEmpty()) {
        if (ErrorInfo* error = GetProductions(m_app.Exchanges(), m_app.Profile().Identity(), list))
            LogAndResetError(error);
    }
    {
        Lock lock(m_lock);
        m_productions = list;
    }
    // The list is written back to the settings whether it came from them or from the server.
    settings.WriteList(kProductionsListName, list);
}

void DataManager::LoadJobsList()
{
    // Read from the settings only; the server is never asked for jobs here.
    VArray<String> list = m_app.AppSettings().List(kJobsListName);
    Lock lock(m_lock);
    m_jobs = list;
}

bool DataManager::UserHasProductions() const
{
    Lock lock(m_lock);
    return !m_productions.IsEmpty();
}

bool DataManager::UserHasJobs() const
{
    Lock lock(m_lock);
    return !m_jobs.IsEmpty();
}

VArray<String> DataManager::ProductionsList() const
{
    Lock lock(m_lock);
    return m_productions;
}

bool DataManager::ProductionExists(const String& entry) const
{
    Lock lock(m_lock);
    // Compares whole entries, so both the current and the original name must match.
    for (const String& item : m_productions) {
        if (item == entry)
            return true;
    }
    return false;
}

String DataManager::OriginalFromCurrentName(const String& name) const
{
    Lock lock(m_lock);
    for (const String& entry : m_productions) {
        // Entries without "+" are skipped, and the first matching current name wins.
        if (entry.Find(L"+") >= 0 && CurrentNameOfEntry(entry) == name)
            return OriginalNameOfEntry(entry);
    }
    return String();
}

// Takes no lock; its callers hold m_lock while the list is changed and saved.
void DataManager::SaveProductionsList() { m_app.AppSettings().WriteList(kProductionsListName, m_productions); }

// The current production.

bool DataManager::HasCurrentProduction() const
{
    Lock lock(m_lock);
    return m_production != nullptr;
}

String DataManager::GetCurrProductionName() const
{
    Lock lock(m_lock);
    return m_production ? m_production->Name() : String();
}

std::optional<Production> DataManager::CurrentProduction() const
{
    // The copy is made under the lock, so callers can read it later without holding it.
    Lock lock(m_lock);
    if (!m_production)
        return std::nullopt;
    return *m_production;
}

String DataManager::ProductionFilePath() const
{
    Lock lock(m_lock);
    return m_productionFile;
}

String DataManager::CommittedFilePath() const
{
    Lock lock(m_lock);
    return m_committedFile;
}

String DataManager::MakeMixXMLFolderpath() const
{
    Lock lock(m_lock);
    if (!m_production)
        return String();
    const String separator = BaseFile::GetDirSeparator();
    // For example the user data folder, then "Mixings", then the production code, joined by
    // separators.
    return InUserData(L"Mixings") + separator + m_production->ProductionCode();
}

void DataManager::SetXmlFilenamesFromOriginalProductionName(const String& originalName)
{
    // Both files share the stem of the original name, e.g. "Romeo & Juliet" gives
    // "RomeoJuliet_Production.xml" and "RomeoJuliet_Committed.xml"; the caller holds the lock.
    const String stem = CompressName(originalName);
    m_productionFile = InUserData(stem + L"_Production.xml");
    m_committedFile = InUserData(stem + L"_Committed.xml");
}

void DataManager::AddNewProduction(String name, String writer, String book)
{
    // Set-up progress is reset before the lock is taken.
    m_progress.SetAll(false);
    Settings& settings = m_app.AppSettings();
    Lock lock(m_lock);
    // The name is passed as both the current and the original name.
    m_production = std::make_unique<Production>(name, name, writer, book);
    // The list, the settings and the files all use the name as the production keeps it.
    name = m_production->Name();
    // Inserted at the front so that the list stays newest first; both halves of the entry are the
    // same name.
    m_productions.Insert(name + L"+" + name, 0);
    SaveProductionsList();
    settings.Write(Settings::kApplication, L"Production", name);
    settings.Write(Settings::kApplication, L"OriginalProduction", name);
    // A production and a job are never current at once, so the job setting is cleared and the job
    // is dropped below.
    settings.Write(Settings::kApplication, L"Job", String());
    settings.Write(Settings::kApplication, L"LastViewed", L"Production");
    settings.Write(Settings::kApplication, L"CurrentMixerScreen", L"0");
    m_job.reset();
    m_mix.reset();
    m_mixedLines.clear();
    // Runs after m_production is replaced, because the next-lines file lies in the new
    // production's mix folder.
    LoadNextLinesFileLocked();
    // The file names must be set before the write, which goes to m_productionFile.
    SetXmlFilenamesFromOriginalProductionName(name);
    RewriteProductionFile();
}

void DataManager::ChangeProductionName(String newName)
{
    // Spaces are normalised before the lock is taken, and the list and the settings then use the
    // same text.
    newName = Production::EliminateSurplusSpaces(newName);
    Lock lock(m_lock);
    if (!m_production)
        return;
    const String oldEntry = m_production->Name() + L"+" + m_production->OriginalName();
    // Only the first matching entry is removed; the new entry goes to the end, not the front.
    for (unsigned long at = 0; at < m_productions.Count(); ++at) {
        if (m_productions[at] == oldEntry) {
            m_productions.Remove(at);
            break;
        }
    }
    m_production->SetName(newName);
    m_app.AppSettings().Write(Settings::kApplication, L"Production", newName);
    // The original name stays in the entry, so the files found through it do not change.
    m_productions.Add(newName + L"+" + m_production->OriginalName());
    SaveProductionsList();
    RewriteProductionFile();
}

void DataManager::SetWriterAndBook(String writer, String book)
{
    Lock lock(m_lock);
    if (!m_production)
        return;
    m_production->SetWriter(writer);
    m_production->SetBook(book);
    RewriteProductionFile();
}

void DataManager::SetProductionCode(String code)
{
    Lock lock(m_lock);
    if (!m_production)
        return;
    m_production->SetProductionCode(code);
    RewriteProductionFile();
}

ErrorInfo* DataManager::LoadProduction(String originalName)
{
    // The file names are set under the lock and copied, so the file reading and the server call
    // below run without it.
    String productionFile;
    String committedFile;
    {
        Lock lock(m_lock);
        SetXmlFilenamesFromOriginalProductionName(originalName);
        productionFile = m_productionFile;
        committedFile = m_committedFile;
    }

    Production loaded;
    bool committed = false;
    {
        XML document;
        ErrorInfo* local = document.ReadFile(productionFile);
        if (!local)
            local = ParseXMLToProduction(document, loaded);
        // A file that is missing, cannot be read or cannot be parsed is logged and then replaced
        // by the server's copy.
        if (local) {
            LogAndResetError(local);
            // The working copy is gone or damaged: the server has the last committed state.
            ErrorInfo* remote
                = FetchProductionFromServer(originalName, productionFile, committedFile, loaded, committed);
            // When the server also fails, the stored current production is cleared and the
            // in-memory production stays as it was.
            if (remote) {
                Settings& settings = m_app.AppSettings();
                settings.Write(Settings::kApplication, L"Production", String());
                settings.Write(Settings::kApplication, L"OriginalProduction", String());
                return remote;
            }
        }
    }

    {
        Lock lock(m_lock);
        // The model is replaced only after loading succeeded.
        m_production = std::make_unique<Production>(std::move(loaded));
        m_job.reset();
        m_recording.reset();
        // The mixer starts afresh on the production's own mix.
        m_mix.reset();
        m_mixedLines.clear();
        LoadNextLinesFileLocked();
    }
    // These writes come after the lock is released because GetCurrProductionName takes m_lock
    // itself and would deadlock if it were already held.
    Settings& settings = m_app.AppSettings();
    settings.Write(Settings::kApplication, L"Job", String());
    settings.Write(Settings::kApplication, L"LastViewed", L"Production");
    settings.Write(Settings::kApplication, L"CurrentMixerScreen", L"0");
    settings.Write(Settings::kApplication, L"Production", GetCurrProductionName());
    settings.Write(Settings::kApplication, L"OriginalProduction", originalName);
    // Only a copy fetched from the server that carries a production code marks every set-up step
    // done.
    if (committed)
        m_progress.SetAll(true);
    return nullptr;
}

ErrorInfo* DataManager::FetchProductionFromServer(const String& originalName, const String& productionFile,
    const String& committedFile, Production& loaded, bool& committed)
{
    SafeItem<SimpleSoap> reply;
    // The reply is first written as the working file and then read back, so the model comes from
    // what is on disk.
    ORVEX_TRY(GetProduction(m_app.Exchanges(), m_app.Profile().Identity(), originalName, reply));
    ORVEX_TRY(reply->Write(productionFile));
    XML document;
    ORVEX_TRY(document.ReadFile(productionFile));
    ORVEX_TRY(ParseXMLToProduction(document, loaded));
    // A production code marks a production that has been committed before; a failure to write the
    // committed copy is only logged and still counts as committed.
    if (!loaded.ProductionCode().IsEmpty()) {
        if (ErrorInfo* error = document.Write(committedFile))
            LogAndResetError(error);
        committed = true;
    }
    return nullptr;
}

ErrorInfo* DataManager::UpdateCurrentProductionFile()
{
    // The locked entry point; WriteProductionFile itself expects the lock to be held.
    Lock lock(m_lock);
    return WriteProductionFile();
}

ErrorInfo* DataManager::WriteProductionFile()
{
    if (!m_production)
        return MakeError(L"There is no current production to write");
    // A fresh document is built from the model, so the file is replaced as a whole.
    XML document(kProductionRootName);
    ParseProductionToXML(*m_production, document);
    return document.Write(m_productionFile);
}

void DataManager::RewriteProductionFile()
{
    // The error is logged and dropped; the model keeps the change even when the write failed.
    if (ErrorInfo* error = WriteProductionFile())
        LogAndResetError(error);
}

void DataManager::EditProductionFile(const std::function<bool(XMLTag& production)>& edit)
{
    XML document;
    ErrorInfo* error = document.ReadFile(m_productionFile);
    // When the file cannot be read, `edit` is never called and nothing is written.
    XMLTag* production = error ? nullptr : ProductionElement(document);
    if (!error && !production)
        error = MakeError(L"The production file holds no production:", m_productionFile);
    // Writing is skipped when `edit` answers false, which callers use when the element they need
    // is absent.
    if (!error && edit(*production))
        error = document.Write(m_productionFile);
    if (error)
        LogAndResetError(error);
}

// Changes to the current production.

bool DataManager::AddCharacterToCurrentProduction(String character)
{
    Lock lock(m_lock);
    // Without a current production it also answers true, as if the character existed.
    if (!m_production || m_production->CharacterAlreadyAdded(character))
        return true;
    m_production->AddCharacter(character);
    EditProductionFile([&](XMLTag& production) {
        // FindOrAppend makes the "Characters" element when the file has none.
        FindOrAppend(&production, L"Characters")->NestTag(L"Character", character);
        return true;
    });
    return false;
}

void DataManager::RemoveCharacterAndAssignments(const String& character)
{
    Lock lock(m_lock);
    if (!m_production)
        return;
    m_production->RemoveCharacter(character);
    // The actors' names are gathered first so the same names drive both the model and the file
    // edits.
    std::vector<String> actors;
    for (const Person& person : m_production->Personnel()) {
        if (person.IsPlaying(character))
            actors.push_back(person.Name());
    }
    for (const String& name : actors)
        m_production->GetPerson(name)->RemoveAnyActingAssignment(character);
    EditProductionFile([&](XMLTag& production) {
        if (XMLTag* characters = production.FindNestedTag(L"Characters")) {
            if (XMLTag* element = characters->FindNestedTagOnValue(character))
                element->Remove();
        }
        for (const String& name : actors) {
            if (XMLTag* person = PersonElement(&production, name)) {
                if (XMLTag* assignment = AssignmentElement(*person, character))
                    assignment->Remove();
            }
        }
        return true;
    });
}

bool DataManager::CharacterInCurrentProduction(const String& character) const
{
    Lock lock(m_lock);
    return m_production && m_production->CharacterAlreadyAdded(character);
}

bool DataManager::PersonnelAlreadyInCurrentProduction(const String& name) const
{
    Lock lock(m_lock);
    return m_production && m_production->PersonAlreadyAdded(name);
}

String DataManager::PersonnelEmailAlreadyInCurrentProduction(const String& email) const
{
    Lock lock(m_lock);
    return m_production ? m_production->PersonForEmailAlreadyAdded(email) : String();
}

void DataManager::AddPersonToCurrentProduction(String name, String email)
{
    Lock lock(m_lock);
    if (!m_production || m_production->PersonAlreadyAdded(name))
        return;
    m_production->AddPerson(name, email);
    EditProductionFile([&](XMLTag& production) {
        // "Name" is added before "Email" so that the address is the second attribute, where
        // SetEmailAttribute reads it.
        XMLTag* person = FindOrAppend(&production, L"Personnel")->NestTag(L"Person");
        person->AddAttr(L"Name", name);
        person->AddAttr(L"Email", email);
        return true;
    });
}

void DataManager::ChangeEmailForCurrentProduction(const String& name, String email)
{
    Lock lock(m_lock);
    Person* person = m_production ? m_production->GetPerson(name) : nullptr;
    if (!person)
        return;
    person->SetEmail(email);
    EditProductionFile([&](XMLTag& production) {
        XMLTag* element = PersonElement(&production, name);
        // Without the person's element the file is left unwritten while the model already holds
        // the new address.
        if (!element)
            return false;
        SetEmailAttribute(*element, email);
        return true;
    });
}

void DataManager::RemovePerson(const String& name)
{
    Lock lock(m_lock);
    if (!m_production || !m_production->PersonAlreadyAdded(name))
        return;
    for (const String& character : m_production->Characters()) {
        // Each character this person is principal for passes to the first other actor in
        // GetAssignedActors order; when there is none, the character is left without a principal.
        if (m_production->FindPrincipalForCharacter(character) != name)
            continue;
        for (const String& actor : m_production->GetAssignedActors(character)) {
            if (actor != name) {
                m_production->GetPerson(actor)->SetIsPrincipal(character, true);
                break;
            }
        }
    }
    m_production->RemovePerson(name);
    // The whole file is rewritten, not edited in place.
    RewriteProductionFile();
}

bool DataManager::AddSceneToCurrentProduction(String scene)
{
    Lock lock(m_lock);
    if (!m_production || m_production->SceneAlreadyAdded(scene))
        return true;
    m_production->AddScene(scene);
    RewriteProductionFile();
    return false;
}

void DataManager::RemoveScene(const String& scene)
{
    Lock lock(m_lock);
    if (!m_production)
        return;
    m_production->RemoveScene(scene);
    RewriteProductionFile();
}

long DataManager::MoveSceneUp(const String& scene)
{
    Lock lock(m_lock);
    if (!m_production)
        return -1;
    bool moved = false;
    const long at = m_production->MoveSceneUp(scene, moved);
    // Only a scene that moved is written; the index is returned either way.
    if (moved)
        RewriteProductionFile();
    return at;
}

long DataManager::MoveSceneDown(const String& scene)
{
    Lock lock(m_lock);
    if (!m_production)
        return -1;
    bool moved = false;
    const long at = m_production->MoveSceneDown(scene, moved);
    if (moved)
        RewriteProductionFile();
    return at;
}

void DataManager::ToggleRoleInCurrentProduction(const String& role, long personIndex)
{
    Lock lock(m_lock);
    // The index is checked against the personnel list before it is used.
    if (!m_production || personIndex < 0 || static_cast<std::size_t>(personIndex) >= m_production->Personnel().size())
        return;
    const String name = m_production->Personnel()[static_cast<std::size_t>(personIndex)].Name();
    Person& person = *m_production->GetPerson(name);
    // Here the model is changed inside `edit`, so a working file that cannot be read, or a missing
    // person element, leaves the model unchanged as well.
    EditProductionFile([&](XMLTag& production) {
        XMLTag* element = PersonElement(&production, name);
        if (!element)
            return false;
        if (bool* flag = person.BackstageFlag(role)) {
            // The file receives the flipped value before the flag is flipped, e.g. a false flag
            // writes "yes" and then becomes true.
            FindOrAppend(element, role)->SetValue(YesNo(!*flag));
            *flag = !*flag;
            return true;
        }
        // A role that is neither a backstage role nor a character of the production changes
        // nothing.
        if (!m_production->CharacterAlreadyAdded(role))
            return false;
        if (person.IsPlaying(role)) {
            person.RemoveAnyActingAssignment(role);
            if (XMLTag* assignment = AssignmentElement(*element, role))
                assignment->Remove();
            return true;
        }
        // Principal only when nobody holds the character yet, otherwise an alternate (neither flag
        // set).
        const bool principal = m_production->FindPrincipalForCharacter(role).IsEmpty();
        person.ChangeOrAddCharacter(role, principal, false);
        SetAssignmentFlags(*FindOrAppend(element, L"Characters")->NestTag(L"Character", role), principal, false);
        return true;
    });
}

void DataManager::ChangeSelectedRoleStatus(const String& status, long personIndex, long characterIndex)
{
    Lock lock(m_lock);
    if (!m_production || personIndex < 0 || characterIndex < 0
        || static_cast<std::size_t>(personIndex) >= m_production->Personnel().size()
        || static_cast<std::size_t>(characterIndex) >= m_production->Characters().size())
        return;
    const String name = m_production->Personnel()[static_cast<std::size_t>(personIndex)].Name();
    const String character = m_production->Characters()[static_cast<std::size_t>(characterIndex)];
    Person& person = *m_production->GetPerson(name);
    // Only an existing acting assignment can change status.
    if (!person.IsPlaying(character))
        return;
    // Any status other than these two leaves both flags false, which makes an alternate.
    const bool principal = status == L"Principal";
    const bool understudy = status == L"Understudy";
    EditProductionFile([&](XMLTag& production) {
        XMLTag* element = PersonElement(&production, name);
        if (!element)
            return false;
        if (principal) {
            const String previous = m_production->FindPrincipalForCharacter(character);
            // The previous principal loses only the principal flag; his understudy flag is kept.
            if (!previous.IsEmpty() && previous != name) {
                Person& other = *m_production->GetPerson(previous);
                other.SetIsPrincipal(character, false);
                if (XMLTag* otherElement = PersonElement(&production, previous)) {
                    if (XMLTag* assignment = AssignmentElement(*otherElement, character))
                        SetAssignmentFlags(*assignment, false, other.IsUnderstudy(character));
                }
            }
        }
        person.ChangeOrAddCharacter(character, principal, understudy);
        XMLTag* assignment = AssignmentElement(*element, character);
        // The assignment element is made when the file lacks it, so file and model agree
        // afterwards.
        if (!assignment)
            assignment = FindOrAppend(element, L"Characters")->NestTag(L"Character", character);
        SetAssignmentFlags(*assignment, principal, understudy);
        return true;
    });
}

long DataManager::GetNextCharacterIndexTo(const String& character) const
{
    Lock lock(m_lock);
    // Each index helper answers -1 when there is no current production.
    return m_production ? m_production->GetNextCharacterIndexTo(character) : -1;
}

long DataManager::GetPreviousCharacterIndexTo(const String& character) const
{
    Lock lock(m_lock);
    return m_production ? m_production->GetPreviousCharacterIndexTo(character) : -1;
}

long DataManager::GetNextPersonIndexTo(const String& name) const
{
    Lock lock(m_lock);
    return m_production ? m_production->GetNextPersonIndexTo(name) : -1;
}

long DataManager::GetPreviousPersonIndexTo(const String& name) const
{
    Lock lock(m_lock);
    return m_production ? m_production->GetPreviousPersonIndexTo(name) : -1;
}

long DataManager::GetRotatingAssigneeIndexTo(const String& person, const String& character) const
{
    Lock lock(m_lock);
    return m_production ? m_production->GetRotatingAssigneeIndexTo(person, character) : -1;
}

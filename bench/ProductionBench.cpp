// A director's production at two sizes, a small one (5 characters) and a large one (100
// characters, 150 members, 80 scenes): loading its working file, one role toggled in
// place with its durable write, the roles page and the office report composed, and the
// commit request planned. The application runs on the headless UI binding as a
// registered user without a server; a production that was never committed asks none.
#include "rehearsal/LimelitApp.h"

#include "foundation/TextUtilities.h"
#include "foundation/XML.h"
#include "frame/testing/AppHarness.h"
#include "rehearsal/productions/CommitPlan.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/productions/ProductionDocument.h"
#include "rehearsal/productions/ProductionScreens.h"
#include "rehearsal/productions/ProjectStatusReport.h"
#include "rehearsal/testing/TestAudioDevices.h"
#include "storage/AppConfig.h"
#include "storage/BaseFile.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <memory>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

// The shape of a production: how many characters, members (the crew among them) and scenes.
struct ProductionSize {
    const wchar_t* name;
    long characters;
    long members;
    long crew;
    long scenes;
};

constexpr ProductionSize kSmall { L"Five by the Sea", 5, 7, 1, 4 };
constexpr ProductionSize kLarge { L"The Winter Fair", 100, 150, 10, 80 };

const wchar_t* const kTitles[]
    = { L"Lord", L"Lady", L"Captain", L"Doctor", L"Sister", L"Master", L"Mistress", L"Father", L"Young", L"Old" };
const wchar_t* const kFamilies[] = { L"Ashby", L"Bramble", L"Crowe", L"Dunmore", L"Ellery", L"Fairweather", L"Greaves",
    L"Holloway", L"Ingram", L"Juniper" };
const wchar_t* const kFirstNames[] = { L"Alice", L"Bernard", L"Clara", L"Daniel", L"Edith", L"Felix", L"Grace",
    L"Henry", L"Iris", L"James", L"Kate", L"Leo", L"Maud", L"Nathan", L"Olive" };
const wchar_t* const kSurnames[] = { L"Abbott", L"Barker", L"Carter", L"Dawson", L"Evans", L"Fletcher", L"Gordon",
    L"Hughes", L"Irving", L"Jenkins" };
const wchar_t* const kPlaces[]
    = { L"The market square", L"The inn yard", L"A frozen lane", L"The great hall", L"The riverbank at dusk" };

String CharacterName(long i)
{
    String name(kTitles[i % 10]);
    name << L" " << kFamilies[(i / 10) % 10];
    return name;
}

String MemberName(long i)
{
    String name(kFirstNames[i % 15]);
    name << L" " << kSurnames[(i / 15) % 10];
    return name;
}

String MemberEmail(long i)
{
    String email = String(kFirstNames[i % 15]).AsLower();
    email << L"." << String(kSurnames[(i / 15) % 10]).AsLower() << L"@example.org";
    return email;
}

// A production set up as a director leaves it ready for its first commit: every character
// has a principal, most actors play one or two characters (a principal role, then an
// alternate or an understudy), and the crew hold the backstage roles, the first of them
// stage manager.
Production MakeProduction(const ProductionSize& size)
{
    Production production(size.name, size.name, L"Edith Marlowe", L"Acting edition, 2nd printing");
    for (long c = 0; c < size.characters; ++c)
        production.AddCharacter(CharacterName(c));
    for (long m = 0; m < size.members; ++m)
        production.AddPerson(MemberName(m), MemberEmail(m));

    const long actors = size.members - size.crew;
    for (long a = 0; a < actors; ++a) {
        Person& person = *production.GetPerson(MemberName(a));
        if (a < size.characters) {
            person.ChangeOrAddCharacter(CharacterName(a), true, false);
            if (a % 4 == 0)
                person.ChangeOrAddCharacter(CharacterName((a + size.characters / 2) % size.characters), false, false);
        } else {
            const long covered = (a * 7) % size.characters;
            person.ChangeOrAddCharacter(CharacterName(covered), false, true);
            const long alternate = (a * 3 + 1) % size.characters;
            if (a % 2 == 0 && alternate != covered)
                person.ChangeOrAddCharacter(CharacterName(alternate), false, false);
        }
    }
    // Characters beyond the actors' count are taken on by the first actors.
    for (long c = actors; c < size.characters; ++c)
        production.GetPerson(MemberName(c % actors))->ChangeOrAddCharacter(CharacterName(c), true, false);

    for (long k = 0; k < size.crew; ++k) {
        Person& person = *production.GetPerson(MemberName(actors + k));
        const bool sm = k == 0;
        const long role = (k - 1) % 4;
        const bool alone = size.crew == 1;
        person.AssignRoles(
            sm, !sm && role == 0, alone || (!sm && role == 1), alone || (!sm && role == 2), !sm && role == 3);
    }
    // One actor also runs the props table.
    production.GetPerson(MemberName(0))->AssignRoles(false, false, false, false, true);

    for (long s = 0; s < size.scenes; ++s) {
        String scene = L"Act ";
        scene << (s / 16 + 1) << L" Scene " << (s % 16 + 1) << L" - " << kPlaces[s % 5];
        production.AddScene(scene);
    }
    return production;
}

// The copy of `current` as committed before the director's latest changes: one character
// and one member added since, an address corrected, a crew member's role and two acting
// roles changed, and two scenes swapped.
Production MakeCommittedCopy(const Production& current)
{
    Production committed = current;
    const String addedCharacter = current.Characters().back();
    for (const String& actor : committed.GetAssignedActors(addedCharacter))
        committed.GetPerson(actor)->RemoveAnyActingAssignment(addedCharacter);
    committed.RemoveCharacter(addedCharacter);

    const std::vector<Person>& personnel = current.Personnel();
    const std::size_t middle = personnel.size() / 2;
    committed.RemovePerson(personnel[middle].Name());
    committed.GetPerson(personnel[middle + 1].Name())->SetEmail(L"old.address@example.org");
    for (const Person& person : personnel) {
        if (person.HasBackstageRole() && !person.HasActingAssignments()) {
            Person& before = *committed.GetPerson(person.Name());
            before.AssignRoles(!before.SM(), before.ASM(), before.Lights(), before.Sound(), before.Props());
            break;
        }
    }
    int changed = 0;
    for (const Person& person : personnel) {
        if (changed == 2 || person.Name() == personnel[middle].Name())
            continue;
        for (const auto& [character, assignment] : person.ActingAssignments()) {
            if (!assignment.principal) {
                committed.GetPerson(person.Name())->RemoveAnyActingAssignment(character);
                ++changed;
                break;
            }
        }
    }
    bool moved = false;
    committed.MoveSceneDown(current.Scenes().front(), moved);
    committed.SetProductionCode(L"P12345678");
    return committed;
}

// The application, started once for the process as a registered user who directs both
// productions, and stopped by main after the benchmarks.
std::unique_ptr<AppHarness<LimelitApp>> s_harness;

AppHarness<LimelitApp>* Application()
{
    if (s_harness)
        return s_harness.get();
    s_harness = std::make_unique<AppHarness<LimelitApp>>(TestAudioDevices::Factory());
    AppConfig settings(L"Cuemora", L"Cuemora", FromUTF8(s_harness->UserData().string()), false);
    for (const auto& [key, value] :
        { std::pair { L"Opening Screen", L"6" }, std::pair { L"AudioInputDevice", L"Test Microphone" },
            std::pair { L"AudioOutputDevice", L"Test Speaker" } }) {
        if (ErrorInfo* error = settings.WriteProfileStr(L"Application", key, value)) {
            delete error;
            s_harness.reset();
            return nullptr;
        }
    }
    s_harness->Start();
    if (!s_harness->ui().WaitForPage(L"startlearning.htm")) {
        s_harness.reset();
        return nullptr;
    }
    VArray<String> productions;
    for (const ProductionSize* size : { &kSmall, &kLarge })
        productions.Add(String(size->name) + L"+" + size->name);
    s_harness->app().AppSettings().WriteList(DataManager::kProductionsListName, productions);
    s_harness->app().Data().EnsureProductionsList();
    s_harness->ui().Drain();
    return s_harness.get();
}

// Writes the production's working file afresh (removing any committed copy) and makes it
// current; null with the benchmark skipped when that fails.
AppHarness<LimelitApp>* WithCurrentProduction(benchmark::State& state, const ProductionSize& size)
{
    AppHarness<LimelitApp>* harness = Application();
    if (!harness) {
        state.SkipWithError("the application did not start");
        return nullptr;
    }
    const String stem = harness->app().AppSettings().UserDataDir() + BaseFile::GetDirSeparator()
        + DataManager::CompressName(size.name);
    std::error_code ignored;
    std::filesystem::remove(ToUTF8(stem + L"_Committed.xml"), ignored);
    XML document(kProductionRootName);
    ParseProductionToXML(MakeProduction(size), document);
    ErrorInfo* error = document.Write(stem + L"_Production.xml");
    if (!error)
        error = harness->app().Data().LoadProduction(size.name);
    if (error) {
        delete error;
        state.SkipWithError("the production could not be written and loaded");
        return nullptr;
    }
    harness->ui().Drain();
    return harness;
}

void ReportSize(benchmark::State& state, const ProductionSize& size)
{
    state.counters["characters"] = static_cast<double>(size.characters);
    state.counters["members"] = static_cast<double>(size.members);
    state.counters["scenes"] = static_cast<double>(size.scenes);
}

// Opening a production from the list, as the director does at every session: file read, parsed, made current.
void BM_LoadProduction(benchmark::State& state, const ProductionSize& size)
{
    AppHarness<LimelitApp>* harness = WithCurrentProduction(state, size);
    if (!harness)
        return;
    DataManager& data = harness->app().Data();
    for (auto _ : state) {
        if (ErrorInfo* error = data.LoadProduction(size.name)) {
            delete error;
            state.SkipWithError("the production did not load");
            break;
        }
    }
    ReportSize(state, size);
}
BENCHMARK_CAPTURE(BM_LoadProduction, small, kSmall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadProduction, large, kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

// The working file read into a document, the step of every load and every in-place edit.
void BM_ReadProductionFile(benchmark::State& state, const ProductionSize& size)
{
    AppHarness<LimelitApp>* harness = WithCurrentProduction(state, size);
    if (!harness)
        return;
    const String path = harness->app().Data().ProductionFilePath();
    for (auto _ : state) {
        XML document;
        if (ErrorInfo* error = document.ReadFile(path)) {
            delete error;
            state.SkipWithError("the file could not be read");
            break;
        }
    }
    ReportSize(state, size);
}
BENCHMARK_CAPTURE(BM_ReadProductionFile, small, kSmall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadProductionFile, large, kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

// The document made a production, the step of a load after the read.
void BM_ParseProduction(benchmark::State& state, const ProductionSize& size)
{
    XML document(kProductionRootName);
    ParseProductionToXML(MakeProduction(size), document);
    for (auto _ : state) {
        Production production;
        if (ErrorInfo* error = ParseXMLToProduction(document, production)) {
            delete error;
            state.SkipWithError("the document could not be parsed");
            break;
        }
    }
    ReportSize(state, size);
}
BENCHMARK_CAPTURE(BM_ParseProduction, small, kSmall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ParseProduction, large, kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

// The document written back durably, the step that ends every in-place edit.
void BM_WriteProductionFile(benchmark::State& state, const ProductionSize& size)
{
    AppHarness<LimelitApp>* harness = WithCurrentProduction(state, size);
    if (!harness)
        return;
    const String path = harness->app().Data().ProductionFilePath();
    XML document;
    if (ErrorInfo* error = document.ReadFile(path)) {
        delete error;
        state.SkipWithError("the file could not be read");
        return;
    }
    for (auto _ : state) {
        if (ErrorInfo* error = document.Write(path)) {
            delete error;
            state.SkipWithError("the file could not be written");
            break;
        }
    }
    ReportSize(state, size);
}
BENCHMARK_CAPTURE(BM_WriteProductionFile, small, kSmall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteProductionFile, large, kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

// One durable setting write with an unchanged value, of which a load makes five.
void BM_WriteSetting(benchmark::State& state)
{
    AppHarness<LimelitApp>* harness = Application();
    if (!harness) {
        state.SkipWithError("the application did not start");
        return;
    }
    Settings& settings = harness->app().AppSettings();
    for (auto _ : state)
        benchmark::DoNotOptimize(settings.Write(Settings::kApplication, L"LastViewed", L"Production"));
}
BENCHMARK(BM_WriteSetting)->Unit(benchmark::kMillisecond)->UseRealTime();

// A click on a roles page check box for a mid-personnel member: file read, one element changed, durable write.
void BM_ToggleCharacter(benchmark::State& state, const ProductionSize& size)
{
    AppHarness<LimelitApp>* harness = WithCurrentProduction(state, size);
    if (!harness)
        return;
    DataManager& data = harness->app().Data();
    const Production production = *data.CurrentProduction();
    const long middle = static_cast<long>(production.Personnel().size() / 2);
    const Person& member = production.Personnel()[static_cast<std::size_t>(middle)];
    String character;
    for (const String& candidate : production.Characters()) {
        if (!member.IsPlaying(candidate)) {
            character = candidate;
            break;
        }
    }
    data.ToggleRoleInCurrentProduction(character, middle);
    if (!data.CurrentProduction()->GetPerson(member.Name())->IsPlaying(character)) {
        state.SkipWithError("the toggle did not cast the member");
        return;
    }
    data.ToggleRoleInCurrentProduction(character, middle);

    // Alternate iterations cast him and take him off again.
    long toggles = 0;
    for (auto _ : state) {
        data.ToggleRoleInCurrentProduction(character, middle);
        ++toggles;
    }
    if (toggles % 2 != 0)
        data.ToggleRoleInCurrentProduction(character, middle);
    ReportSize(state, size);
}
BENCHMARK_CAPTURE(BM_ToggleCharacter, small, kSmall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ToggleCharacter, large, kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

// Shows a page through `show` once and checks that it holds `expected`; then times `show`
// alone, the headless UI loading each page outside the timing.
void TimePage(
    benchmark::State& state, AppHarness<LimelitApp>& harness, const String& expected, const std::function<void()>& show)
{
    const std::size_t before = harness.ui().PageCount();
    show();
    if (!harness.ui().WaitForPage(expected, before)) {
        state.SkipWithError("the page was not shown as expected");
        return;
    }
    for (auto _ : state) {
        show();
        state.PauseTiming();
        harness.ui().Drain();
        state.ResumeTiming();
    }
}

// The roles page of a mid-personnel member, shown at every step through the personnel: a box per character.
void BM_AssignRolesPage(benchmark::State& state, const ProductionSize& size)
{
    AppHarness<LimelitApp>* harness = WithCurrentProduction(state, size);
    if (!harness)
        return;
    const long middle = static_cast<long>(size.members / 2);
    ProductionScreens& screens = harness->app().ProductionPages();
    TimePage(state, *harness, HtmlEscape(CharacterName(size.characters - 1)),
        [&] { screens.ShowAssignRolesScreen(middle); });
    ReportSize(state, size);
}
BENCHMARK_CAPTURE(BM_AssignRolesPage, small, kSmall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AssignRolesPage, large, kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

// The office report page of a production ready to commit, with its summary of all roles and scenes.
void BM_OfficeReportPage(benchmark::State& state, const ProductionSize& size)
{
    AppHarness<LimelitApp>* harness = WithCurrentProduction(state, size);
    if (!harness)
        return;
    ProductionScreens& screens = harness->app().ProductionPages();
    TimePage(state, *harness, L"Project is ready to commit", [&] { screens.ShowOfficeReportScreen(); });
    ReportSize(state, size);
}
BENCHMARK_CAPTURE(BM_OfficeReportPage, small, kSmall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OfficeReportPage, large, kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

// The office report's text alone, to tell its composition from the page's file and template work.
void BM_ProjectStatusReport(benchmark::State& state, const ProductionSize& size)
{
    if (!Application()) {
        state.SkipWithError("the application did not start");
        return;
    }
    const Production production = MakeProduction(size);
    ProjectStatusFacts facts;
    facts.productionCount = 2;
    for (auto _ : state) {
        String buttons;
        const String report = MakeProjectStatusReport(production, facts, buttons);
        benchmark::DoNotOptimize(report.Len());
        benchmark::DoNotOptimize(buttons.Len());
    }
    ReportSize(state, size);
}
BENCHMARK_CAPTURE(BM_ProjectStatusReport, small, kSmall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ProjectStatusReport, large, kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

// The request of a first commit, where everything is new and every member is invited.
void BM_PlanFirstCommit(benchmark::State& state, const ProductionSize& size)
{
    const Production production = MakeProduction(size);
    for (auto _ : state) {
        const CommitPlan plan = PlanCommit(production, nullptr);
        benchmark::DoNotOptimize(plan.parameters.size());
    }
    ReportSize(state, size);
}
BENCHMARK_CAPTURE(BM_PlanFirstCommit, small, kSmall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanFirstCommit, large, kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

// The request of a later commit, against a committed copy a few characters, members, roles and scenes apart.
void BM_PlanLaterCommit(benchmark::State& state, const ProductionSize& size)
{
    Production production = MakeProduction(size);
    production.SetProductionCode(L"P12345678");
    const Production committed = MakeCommittedCopy(production);
    if (!PlanCommit(production, &committed).HasChanges()) {
        state.SkipWithError("the committed copy does not differ");
        return;
    }
    for (auto _ : state) {
        const CommitPlan plan = PlanCommit(production, &committed);
        benchmark::DoNotOptimize(plan.parameters.size());
    }
    ReportSize(state, size);
}
BENCHMARK_CAPTURE(BM_PlanLaterCommit, small, kSmall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanLaterCommit, large, kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (s_harness)
        s_harness->ui().Drain();
    s_harness.reset();
    return 0;
}

#pragma once

// A member's job written straight into a user data folder, as accepting an invitation
// leaves it, for the tests that need a job but not the server: the job file, the jobs
// list and the settings that make it the job viewed last, with its recording on.
#include "foundation/XML.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/productions/Production.h"
#include "rehearsal/productions/ProductionDocument.h"
#include "storage/AppConfig.h"
#include "storage/ConfigList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace Orvex::Testing {

// The Tempest as Ben Day's job: principal for Miranda, two scenes.
inline Production TempestJob()
{
    Production job(L"The Tempest", L"The Tempest", L"William Shakespeare", L"Arden");
    job.SetProductionCode(L"P12345678");
    job.AddCharacter(L"Miranda");
    job.AddCharacter(L"Prospero");
    job.AddPerson(L"Ben Day", L"ben@example.org");
    job.GetPerson(L"Ben Day")->ChangeOrAddCharacter(L"Miranda", true, false);
    job.AddScene(L"Act 1 Scene 2");
    job.AddScene(L"Act 3 Scene 1");
    return job;
}

// `more` are further "Application" settings.
inline void WriteMemberJob(const std::filesystem::path& userData, const Production& job,
    const std::vector<std::pair<const wchar_t*, String>>& more = {})
{
    std::filesystem::create_directories(userData);
    const String folder = FromUTF8(userData.string());
    XML document(L"CastOrCrewJob");
    ParseProductionToXML(job, document);
    ASSERT_EQ(document.Write(folder + L"/" + DataManager::CompressName(job.Name()) + L"_Job.xml"), nullptr);
    VArray<String, String> jobs;
    jobs.Add(job.Name() + L" PC: " + job.ProductionCode() + L" C123456789");
    ASSERT_EQ(WriteConfigList(folder, DataManager::kJobsListName, jobs), nullptr);
    AppConfig settings(L"Cuemora", L"Cuemora", folder, false);
    const std::vector<std::pair<const wchar_t*, String>> jobSettings { { L"LastViewed", L"Job" },
        { L"Job", job.Name() }, { L"RecordingScript", L"yes" } };
    for (const auto& list : { jobSettings, more })
        for (const auto& [key, value] : list)
            ASSERT_EQ(settings.WriteProfileStr(L"Application", key, value), nullptr);
}

} // namespace Orvex::Testing

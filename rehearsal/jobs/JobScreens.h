#pragma once

class AppServices;
class DataManager;
class HelpManager;
class MixUpdateList;

// A member's pages: the form for the codes of an invitation, the list of the user's jobs
// and the office report of the current job. Owned by the application; shown from the form
// queue thread and the application's pool.
class JobScreens {
public:
    JobScreens(AppServices& app, DataManager& data, HelpManager& help, MixUpdateList& mixUpdates);

    JobScreens(const JobScreens&) = delete;
    JobScreens& operator=(const JobScreens&) = delete;

    void ShowAcceptInvitationScreen();
    void ShowJobsListScreen();
    // Nothing without a current job.
    void ShowJobReportScreen();

private:
    AppServices& m_app;
    DataManager& m_data;
    HelpManager& m_help;
    MixUpdateList& m_mixUpdates;
};

#pragma once

class AppServices;
class DataManager;

// The director's recordings page: per recording role of the current production, whether
// the member's recording is outstanding, collected and up to date, or waiting as an
// update at the server, with a box to tick for each update to collect and each reminder
// to send. Owned by the application; shown from worker threads (it asks the server).
class CollectionScreens {
public:
    CollectionScreens(AppServices& app, DataManager& data);

    CollectionScreens(const CollectionScreens&) = delete;
    CollectionScreens& operator=(const CollectionScreens&) = delete;

    // Without a current production, the More tab's page; when the server cannot be asked,
    // a message and then that page.
    void ShowRecordingsProgressReportScreen();

private:
    AppServices& m_app;
    DataManager& m_data;
};

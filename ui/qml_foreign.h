// The window's parts that QML reaches through F_Principal's properties, declared to the QML
// tools (they are made in C++, never in QML), so that qmllint checks every binding to them.
//
// Threads: none; declarations only.
#pragma once

#include "listener_profile.h"
#include "player_panel.h"
#include "station_content.h"

#include <QAbstractListModel>
#include <QtQml/qqml.h>

struct TPlayerPanelForeign {
    Q_GADGET
    QML_FOREIGN(TPlayerPanel)
    QML_ANONYMOUS
};

struct TStationContentForeign {
    Q_GADGET
    QML_FOREIGN(content::TStationContent)
    QML_ANONYMOUS
};

// The lists' models are declared as list models.
struct QAbstractListModelForeign {
    Q_GADGET
    QML_FOREIGN(QAbstractListModel)
    QML_ANONYMOUS
};

struct TListenerProfileForeign {
    Q_GADGET
    QML_FOREIGN(profile::TListenerProfile)
    QML_ANONYMOUS
};

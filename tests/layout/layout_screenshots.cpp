// Writes PNGs of the window at the design size (home page, programme page, open name dialog,
// loading overlay in front) into the given folder, or beside the executable.

#include "window_fixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>

namespace {

QImage Picture(const QString& resource, QColor backdrop) {
    QImage image(326, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(backdrop);
    QPainter p(&image);
    QImage logo(resource);
    p.drawImage(QRect(113, 0, 200, 200), logo);
    return image;
}

} // namespace

// Exits with 1 when the fixture has no window, or later when the window is never exposed or the
// name dialog does not open.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // The PNGs go into the folder given as the first argument; with no argument they go into the
    // executable's own folder.
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QCoreApplication::applicationDirPath();
    TWindowFixture f;
    // The fixture's window pointer is null when the window did not load.
    if (!f.window)
        return 1;
    f.controller->GotoVisibleTab(0);
    const QString names[] = {QStringLiteral("Auto Peças Zé"), QStringLiteral("Padaria Central"),
                             QStringLiteral("Farmácia Boa Saúde")};
    // Three sponsors share one description, link and picture, so only their names differ in the
    // home page list.
    for (const QString& name : names)
        f.Sponsors()->Append(
            name, QStringLiteral("Ideal para sua locomoção cotidiana por preços acessíveis"),
            QStringLiteral("https://example.org/"),
            Picture(QStringLiteral(":/assets/logo_radio.svg"), Qt::transparent));
    for (int i = 0; i < 5; ++i)
        f.Programmes()->Append(QStringLiteral("Programa %1").arg(i + 1),
                               QStringLiteral("De segunda a sexta, as melhores músicas e notícias "
                                              "da região com os nossos locutores."),
                               QString(), QImage(QStringLiteral(":/assets/logo_radio.svg")));

    f.window->show();
    if (!QTest::qWaitForWindowExposed(f.window))
        return 1;
    f.Resize(424, 989);
    // Each grab first waits 150 ms so that a pending slide, layout or repaint has finished before
    // the window is captured.
    const auto grab = [&](const char* name) {
        QTest::qWait(150);
        f.window->grabWindow().save(QDir(folder).filePath(QString::fromLatin1(name)));
    };
    grab("layout_home.png");
    f.controller->GotoVisibleTab(1);
    grab("layout_programmes.png");
    // The view goes back to the home page so that the dialog and overlay shots show it behind
    // them.
    f.controller->GotoVisibleTab(0);

    if (!f.ShowNameDialog())
        return 1;
    f.controller->profile()->setNameText(QStringLiteral("Maria"));
    grab("layout_dialog.png");
    // Cancelling closes the dialog so that it does not appear in the overlay shot.
    f.controller->Spb_CancelarClick(nullptr);

    // Pressing play brings the loading overlay in front, and it stays there while the fixture's
    // radio is held.
    f.controller->Botao_PlayClick(nullptr);
    grab("layout_overlay.png");
    // Releases the radio with the same count of 2 that the layout test uses to let both connection
    // attempts end.
    f.radio->release.release(2);
    return 0;
}

// Splash screen picture, drawn at run time.
#include "outside/vtoqt_quillet/kel_splash_screen.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include "outside/vtoqt_quillet/kel_common.h"

namespace {

// Paints the splash picture in memory and passes it to the base class constructor, so no image
// file has to be loaded.
QPixmap splashPicture() {
    QPixmap picture(420, 220);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 0, picture.height());
    gradient.setColorAt(0, QColor(20, 90, 225));
    gradient.setColorAt(1, QColor(10, 40, 110));
    painter.fillRect(picture.rect(), gradient);
    painter.setPen(Qt::white);
    QFont title = painter.font();
    title.setPointSize(20);
    title.setBold(true);
    painter.setFont(title);
    // On the 420 by 220 picture this leaves x from 20 to 400 and y from 40 to 120 for the name.
    painter.drawText(picture.rect().adjusted(20, 40, -20, -100), Qt::AlignLeft | Qt::AlignTop, PROGRAM_NAME);
    // The painter still holds the title font here, so both size and bold have to be reset.
    QFont small = painter.font();
    small.setPointSize(10);
    small.setBold(false);
    painter.setFont(small);
    painter.drawText(picture.rect().adjusted(20, 0, -20, -30), Qt::AlignLeft | Qt::AlignBottom,
                     QStringLiteral("%1 %2").arg(VERSIONSTRING, TAGSTRING));
    return picture;
}

}  // namespace

KelSplashScreen::KelSplashScreen(bool showNow) : QSplashScreen(splashPicture()) {
    if (showNow) show();
}

// Closes at once, whatever the flag says.
void KelSplashScreen::finish(bool /*waitForWindow*/) { close(); }

#pragma once
// The one Qt application object of a test program (the offscreen platform unless the environment
// names another), made on first use and kept to the end. Its font set-up runs with the leak checker
// paused: the font configuration library keeps caches to the end of the process that the checker
// would report.
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define RKV_PAUSE_LEAK_CHECK() __lsan_disable()
#define RKV_RESUME_LEAK_CHECK() __lsan_enable()
#else
#define RKV_PAUSE_LEAK_CHECK()
#define RKV_RESUME_LEAK_CHECK()
#endif

inline QApplication& TestApplication()
{
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        RKV_PAUSE_LEAK_CHECK();
        auto* made = new QApplication(argc, argv);
        QImage reference(1, 1, QImage::Format_RGB32);
        QFont font;
        font.setPixelSize(13);
        QFontMetrics(font, &reference).horizontalAdvance(QStringLiteral("0"));
        RKV_RESUME_LEAK_CHECK();
        return made;
    }();
    return *application;
}

// A bare Qt Quick window, the size of the program's, showing one text.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Window
Window {
    width: 1280
    height: 832
    visible: true
    title: "floor"
    Text { anchors.centerIn: parent; text: "Vantu Chat"; font.pixelSize: 14 }
}
)");
    return engine.rootObjects().isEmpty() ? 1 : app.exec();
}

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Parlavo Desk");
  QApplication::setOrganizationName("Parlavo");
  QApplication::setApplicationVersion("7.0.0");
  return 0;
}

#pragma once
// The advanced page: the video layout of conference windows among the
// built-in and the server's custom layouts, the custom layout file, the
// channel-state indicator and statistics, and conference settings from the
// web server.

#include <QAbstractListModel>

#include "client/app/agent/gui_records.h"
#include "client/settings/pages/options_view_interface.h"

class OptionsAdvanced : public SimpleOptionsPage {
  Q_OBJECT
  Q_PROPERTY(QObject* layoutModel READ getLayoutModel NOTIFY layoutModelChanged)

 public:
  // The four built-in layouts, then the server's in the order received.
  class LayoutModel : public QAbstractListModel {
   public:
    enum Roles { LayoutIdRole = 256, DisplayRole = 257, ModelDataRole = 258, LayoutNameRole = 259 };

    // Re-translated on every language change of the application.
    explicit LayoutModel(QObject* parent);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the custom entries.
    void setCustom(const gui::Layouts& layouts);
    void onLanguageChanged();
    QString idAt(int row) const;
    QString displayOf(const QString& id) const;

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

   private:
    struct Entry {
      QString id, name, display;
    };
    void rebuild(const gui::Layouts& custom);
    QList<Entry> entries_;
  };

  explicit OptionsAdvanced(QQuickItem* parent = nullptr);

  QObject* getLayoutModel() const { return layouts_; }
  // The text a layout name is shown as.
  static QString displayText(const QString& name);

  Q_INVOKABLE void selectComboboxLayoutIndex(int index);
  Q_INVOKABLE QString getLayoutName(const QString& id) const;
  Q_INVOKABLE QString getLayoutFileName();

 signals:
  void layoutModelChanged();

 private slots:
  void updateLayouts(const gui::Layouts& layouts);

 protected:
  QStringList keys() const override;
  QList<QPair<QString, QVariant>> defaults() const override;

 private:
  LayoutModel* layouts_;
};

#pragma once
// The base of every option page: a scene item that reads the option cache
// and records the user's edits as pending changes. Each page supplies its
// keys, its extra work on Apply, its undo on Cancel and its defaults.

#include <QHash>
#include <QQuickItem>
#include <QString>
#include <QVariant>

#include "client/app/agent/gui_records.h"

class OptionsViewInterface : public QQuickItem {
  Q_OBJECT

 public:
  explicit OptionsViewInterface(QQuickItem* parent = nullptr);

  // Adds every key the page owns to `names`, each with an empty value.
  virtual void getOptionsName(gui::OptionsHash& names) = 0;
  // The page's own pending changes; callers clear it.
  virtual gui::OptionsHash& getOptions() = 0;

  // The cache's current value; device names come back as text.
  Q_INVOKABLE QVariant getOption(const QString& name) const;
  Q_INVOKABLE QVariant getOptionInt(const QString& name) const;

  // Sends `defaults` to the agent, commits and announces them, and drops
  // every page's pending changes.
  static void applyDefault(gui::OptionsHash& defaults);

 signals:
  void onShow();

 public slots:
  virtual void optionsChanged(const QString& key, const QVariant& value) = 0;
  virtual void apply(const QString& className) = 0;
  virtual void cancel() = 0;
  virtual void restoreDefault() = 0;

 protected:
  // Records a change here and in the cache's pending set.
  void record(gui::OptionsHash& own, const QString& key, const QVariant& value);
  bool isMe(const QString& className) const;
};

// The common page: a fixed key list and defaults table.
class SimpleOptionsPage : public OptionsViewInterface {
  Q_OBJECT

 public:
  using OptionsViewInterface::OptionsViewInterface;
  void getOptionsName(gui::OptionsHash& names) override;
  gui::OptionsHash& getOptions() override { return pending_; }

 public slots:
  void optionsChanged(const QString& key, const QVariant& value) override { record(pending_, key, value); }
  void apply(const QString&) override {}
  void cancel() override { pending_.clear(); }
  void restoreDefault() override;

 protected:
  virtual QStringList keys() const = 0;
  // Key, value pairs in the order they are applied.
  virtual QList<QPair<QString, QVariant>> defaults() const = 0;
  gui::OptionsHash pending_;
};

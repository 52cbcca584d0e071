#pragma once
// The client's cache of the option values that the agent owns. Filled once
// at start-up, it follows the agent's optionChanged afterwards and announces
// the values applied through it with its own optionChanged.

#include <QObject>
#include <QString>
#include <QVariant>

#include "client/app/agent/gui_records.h"

// Where option writes and bulk reads go. The settings window object takes
// this role; without one they go straight to the agent object.
class OptionsGateway {
 public:
  virtual ~OptionsGateway() = default;
  virtual void setOptions(const gui::OptionsHash& options) = 0;
  virtual void getOptions(gui::OptionsHash& options) = 0;
};

class AgentOptions : public QObject {
  Q_OBJECT

 public:
  static AgentOptions* instance();
  ~AgentOptions() override;

  // Registers the client option keys and fills them through the agent.
  void load();

  // Pending edit first, then the loaded value, else an invalid variant.
  QVariant getOption(const QString& key) const;

  // Sends {key: value} through the gateway, then stores it; emits nothing.
  void setOption(const QString& key, const QVariant& value);
  // Sends the table through the gateway; the cache is not touched.
  void setOptions(const gui::OptionsHash& options);
  // Has the gateway fill the given table (or the loaded table).
  void loadOptions(gui::OptionsHash& options);
  void loadOptions();

  void insertChangedOption(const QString& key, const QVariant& value);
  gui::OptionsHash& changedOptions();
  gui::OptionsHash& loadedOptions();
  gui::OptionsHash& getOptions();

  // Stores and announces the valid entries; an invalid entry whose key is
  // pending takes the pending value and leaves the pending table.
  void applyChanged(gui::OptionsHash& changes);
  // Stores and announces every valid entry.
  void apply(gui::OptionsHash& values);
  // Stores silently.
  void updateOption(const QString& key, const QVariant& value);
  // Stores and announces.
  void proceedLoadOneOption(const QString& key, const QVariant& value);
  // Copies every pending entry into the loaded table and clears the pending
  // table; emits nothing.
  void integrateLoadedAndChanged();

  // Distinct values of the loaded keys that contain `prefix` and whose rest
  // (after prefix.size() characters) contains `part`.
  QVariant getOptionList(const QString& prefix, const QString& part) const;
  // First loaded key whose value reads as the same text as `value`.
  QString getOptionNameByValue(QVariant& value) const;

  // The route of writes and bulk reads; null restores the direct route.
  void setGateway(OptionsGateway* gateway);

 signals:
  void optionChanged(const QString& option, const QVariant& newValue);

 public slots:
  void onOptionsChanged(const QString& name, const QVariant& value);

 private:
  AgentOptions();
  OptionsGateway* gateway() const;

  gui::OptionsHash loaded_;
  gui::OptionsHash changed_;
  OptionsGateway* gateway_ = nullptr;
};

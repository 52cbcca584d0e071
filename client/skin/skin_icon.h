// One icon of an icon set: a still picture or an animation, with its name,
// texts, text pattern, sound and image paths. Activations nest: the
// animation runs from the first activated() until the matching stop().
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QRegExp>
#include <QString>

#include "client/skin/frame_animation.h"
#include "client/skin/icon_pixmap.h"

class SkinIcon : public QObject {
  Q_OBJECT

 public:
  struct IconText {
    QString lang;  // empty where the definition names no language
    QString text;
  };

  SkinIcon();
  SkinIcon(const SkinIcon& other);
  SkinIcon& operator=(const SkinIcon& other);
  ~SkinIcon() override;

  virtual bool isAnimated() const;
  virtual const QPixmap& pixmap() const;
  virtual const QImage& image() const;
  // Made from the still picture on first use and kept until it changes.
  virtual const QIcon& icon() const;
  virtual const IconPixmap& iconPixmap() const;
  virtual const IconPixmap& frameIconPixmap() const;
  virtual int frameNumber() const;
  virtual const QString& name() const;
  // A new icon owned by the caller.
  virtual SkinIcon* copy() const;

  const FrameAnimation* anim() const;
  const QRegExp& regExp() const;
  const QList<IconText>& text() const;
  // The text in "en", else without language, else in the system's language,
  // else the first one that is not empty.
  QString defaultText() const;
  const QString& sound() const;
  const QString& imageUrl() const;
  int activationCount() const;

  void detach();
  void setName(const QString& name);
  void setRegExp(const QRegExp& regExp);
  void setText(const QList<IconText>& texts);
  void setSound(const QString& sound);
  void setImageUrl(const QString& url);
  void setIconPixmap(const IconPixmap& pixmap, bool unshare = true);
  void setAnim(const FrameAnimation& anim, bool unshare = true);
  void removeAnim(bool unshare = true);
  bool loadFromData(const QByteArray& data, bool isAnimation);
  void dropFirstAnimationFrame();
  // Blocks the icon's signals (they are the record's); returns the old state.
  bool blockSignals(bool block);

  class Private;

 signals:
  void pixmapChanged();
  void iconModified();

 public slots:
  virtual void activated(bool playSound);
  void activated() { activated(true); }
  virtual void stop();

 private:
  void attach();
  void release();
  Private* d;
};

// What a start-up test needs of each window: how to start it with its
// messages recorded, what its settings read once started, and one setting to
// change and find again after a restart. Used in the test process and by
// start-and-exit, which starts a window in a process of its own.
#pragma once

#include "window/Orbicastform.h"
#include "window/OrbicastSetupForm.h"
#include "window/Trimergeform.h"

#include "controls/kelCheckBox.h"
#include "controls/kelRadioGroup.h"
#include "settings/kelRegistryVariables.h"
#include "controls/kelUpDown.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

struct TProgram {
  const char* name;  // the program's file name, and so its settings file's
  std::function<std::shared_ptr<QWidget>(QStringList& messages)> start;
  std::function<std::string(QWidget&)> settings;
  std::function<void(QWidget&)> change;
};

inline std::string OrbicastSettings(QWidget& window) {
  const TFormSetup& setup = *static_cast<TFormOrbicast&>(window).FormSetup;
  const orbicast::TCropRegion crop = setup.CropRegion();
  std::ostringstream text;
  text << crop.Left << "," << crop.Top << "," << crop.Right << "," << crop.Bottom << " " << setup.HistLowPercent()
       << " " << setup.HistHighPercent() << " " << setup.Gamma() << " " << setup.JPEGSaveQuality() << " "
       << setup.PresetNameInSavedFileName() << setup.DelayDisplay() << setup.LogEvents();
  return text.str();
}

inline std::string TrimergeSettings(QWidget& window) {
  const auto& form = static_cast<TFormTrimerge&>(window);
  return std::to_string(form.RadioGroupSaveFormat->ItemIndex()) + " " +
         std::to_string(form.CheckBoxBeepWhenDone->isChecked());
}

// Orbicast as if installed in `programFolder`, where its presets file is.
inline TProgram OrbicastProgram(const std::string& programFolder) {
  return {"Orbicast",
          [programFolder](QStringList& messages) {
            const std::string path = programFolder + "/Orbicast";
            kel::InitialiseProfile(path);
            auto form = std::make_shared<TFormOrbicast>(QStringList{}, path,
                                                        [&messages](const QString& text) { messages << text; });
            form->show();
            return form;
          },
          OrbicastSettings,
          [](QWidget& window) { static_cast<TFormOrbicast&>(window).FormSetup->UpDownGammaPercent->SetPosition(150); }};
}

inline TProgram TrimergeProgram() {
  return {"Trimerge",
          [](QStringList& messages) {
            kel::InitialiseProfile("/opt/quillmark/Trimerge");
            auto form = std::make_shared<TFormTrimerge>(QStringList{});
            form->SetMessageSink([&messages](const QString& text) { messages << text; });
            form->show();
            return form;
          },
          TrimergeSettings,
          [](QWidget& window) {
            auto& box = *static_cast<TFormTrimerge&>(window).CheckBoxBeepWhenDone;
            box.setChecked(!box.isChecked());
          }};
}

; The x86-64 program's installer, for all users under Program Files, started
; at every login (a choice) as the Debian package's autostart entry does.
; The installer is itself x86-64 where this NSIS has those stubs (Debian's
; has), and 32-bit otherwise (the official NSIS ships only those); either
; works in the 64-bit view of the registry and Program Files.
;   makensis -DVERSION=... -DLISTS=... -DICON=... -DOUTFILE=... [-DTARGET=amd64-unicode] [-DVCREDIST=...]
;            [-DSTART_IN_VIEW32]
; START_IN_VIEW32 makes an x86-64 installer start in the 32-bit view of the
; registry, as a 32-bit one does: for the tests, which have no 32-bit Wine.
; Silent options: /S, /NOAUTOSTART (no login start), /D=folder.
; LISTS holds the files to put down (put-main.nsh, put-tools.nsh) and to
; remove (remove.nsh), written by installer.cmake from the installed tree.
Unicode true
!ifdef TARGET
Target ${TARGET}
!endif
!include "MUI2.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define APP "Pelkora"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define VC_KEY "SOFTWARE\Microsoft\VisualStudio\14.0\VC\Runtimes\x64"

Name "${APP}"
OutFile "${OUTFILE}"
; An earlier install's folder is read in .onInit, in the 64-bit view where it
; was written (InstallDirRegKey reads the installer's own view, the 32-bit
; one for a 32-bit installer).
InstallDir "$PROGRAMFILES64\${APP}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartAsUser
!define MUI_FINISHPAGE_RUN_TEXT "Pelkora'yı başlat"

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Turkish"

Var WasRunning

; A running copy of this user's holds its files: asked to end, its about box
; too, and waited for. Exit 3: none was running.
!macro EndRunningCopy
  StrCpy $WasRunning 0
  ${If} ${FileExists} "$INSTDIR\pelkora.exe"
    ExecWait '"$INSTDIR\pelkora.exe" --quit' $0
    ${If} $0 == 0
      StrCpy $WasRunning 1
    ${EndIf}
  ${EndIf}
!macroend

Section "Pelkora" SecMain
  SectionIn RO
  !insertmacro EndRunningCopy
  !include "${LISTS}\put-main.nsh"
  SetOutPath "$INSTDIR"
!ifdef VCREDIST
  ; The Visual C++ runtime, when this PC has none.
  ReadRegDWORD $0 HKLM "${VC_KEY}" "Installed"
  ${If} $0 != 1
    File "/oname=$PLUGINSDIR\vc_redist.x64.exe" "${VCREDIST}"
    ExecWait '"$PLUGINSDIR\vc_redist.x64.exe" /install /quiet /norestart'
  ${EndIf}
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"
  SetShellVarContext all
  CreateShortCut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\pelkora.exe"
  ; Set again by the login choice below, when it is chosen this time.
  DeleteRegValue HKLM "${RUN_KEY}" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tamrik"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\pelkora.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Oturum açılışında başlat" SecLogin
  WriteRegStr HKLM "${RUN_KEY}" "${APP}" '"$INSTDIR\pelkora.exe"'
SectionEnd

Section /o "Araçlar (pelkora-check, deneme sunucusu)" SecTools
  !include "${LISTS}\put-tools.nsh"
SectionEnd

Section "-Finish"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  ; A silent update leaves the program as it found it: running again. (The
  ; finish page's choice does the same for an install a person watches.)
  ${If} ${Silent}
  ${AndIf} $WasRunning == 1
    Call StartAsUser
  ${EndIf}
SectionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Pelkora 64 bit Windows ister." /SD IDOK
    Abort
  ${EndIf}
!ifdef START_IN_VIEW32
  SetRegView 32
!endif
  SetRegView 64
  ; The folder of the copy installed before, unless /D= named another.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $INSTDIR == "$PROGRAMFILES64\${APP}"
    StrCpy $INSTDIR $0
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOAUTOSTART" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecLogin} 0
  ${EndIf}
FunctionEnd

; The program runs as the person logged on, not with the installer's
; elevated rights: started by the desktop's shell, which runs as that person.
Function StartAsUser
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\pelkora.exe"'
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  ${If} ${FileExists} "$INSTDIR\pelkora.exe"
    ExecWait '"$INSTDIR\pelkora.exe" --quit'
  ${EndIf}
  SetShellVarContext all
  Delete "$SMPROGRAMS\${APP}.lnk"
  DeleteRegValue HKLM "${RUN_KEY}" "${APP}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; Only what the installer put there; the folder goes when nothing else is in it.
  !include "${LISTS}\remove.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd

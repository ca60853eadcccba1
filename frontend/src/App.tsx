import { useEffect, useState } from 'react';
import logo from './assets/logo.svg';
import { call } from './bridge/runtime';

interface RuntimeInfo {
  hostOs: string;
  hostArch: string;
}

export function App() {
  const [version, setVersion] = useState('');
  const [platform, setPlatform] = useState('');

  useEffect(() => {
    call<string>('Version').then(setVersion, () => setVersion(''));
    call<RuntimeInfo>('RuntimeInfo').then(
      (info) => setPlatform(`${info.hostOs}/${info.hostArch}`),
      () => setPlatform(''),
    );
  }, []);

  return (
    <main className="boot">
      <img src={logo} alt="" />
      <h1>KAVRIN</h1>
      <div className="meta" data-testid="version">{version}</div>
      <div className="meta" data-testid="platform">{platform}</div>
    </main>
  );
}
